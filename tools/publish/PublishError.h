#pragma once
// PublishError: a fault in what orvane-publish was given (a missing file, a bad version text, an
// existing key). main prints its text after "orvane-publish: " and exits with 1; the text names
// the input that failed ("--module build/lib/libHotUpdate.so: no such file").

#include <stdexcept>
#include <string>

namespace Orvane::Publish {

class PublishError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace Orvane::Publish
