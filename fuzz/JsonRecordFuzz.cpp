// The JSON record mapping: a record of every field kind and the launcher's own records read from
// the input; whatever is read must write back to a document that reads back to the same record.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "engine/data/JsonRecord.h"
#include "launcher/config/ConfigData.h"

namespace {

struct Leaf {
  int32_t id = 0;
  std::string text;
  std::vector<double> values;
  template <class M>
  void Map(M& m) {
    m("id", id);
    m("text", text);
    m("values", values);
  }
  bool operator==(const Leaf&) const = default;
};

struct Every {
  bool flag = false;
  int32_t small = 0;
  int64_t wide = 0;
  uint64_t count = 0;
  float ratio = 0;
  double exact = 0;
  std::string name;
  Leaf leaf;
  std::vector<Leaf> leaves;
  std::vector<std::vector<int64_t>> grid;
  std::vector<std::string> words;
  template <class M>
  void Map(M& m) {
    m("flag", flag);
    m("small", small);
    m("wide", wide);
    m("count", count);
    m("ratio", ratio);
    m("exact", exact);
    m("name", name);
    m("leaf", leaf);
    m("leaves", leaves);
    m("grid", grid);
    m("words", words);
  }
  bool operator==(const Every&) const = default;
};

bool Finite(const Leaf& leaf) {
  for (double v : leaf.values)
    if (!std::isfinite(v)) return false;
  return true;
}

bool Finite(const Every& e) {
  if (!std::isfinite(e.ratio) || !std::isfinite(e.exact) || !Finite(e.leaf)) return false;
  for (const Leaf& leaf : e.leaves)
    if (!Finite(leaf)) return false;
  return true;
}

bool Finite(const std::vector<Every>& list) {
  for (const Every& e : list)
    if (!Finite(e)) return false;
  return true;
}

// T read from the text writes back to a text that reads back equal.
template <class T>
void RoundTrip(std::string_view text) {
  std::string error;
  auto read = Engine::FromJson<T>(text, &error);
  if (!read) {
    Fuzz::Check(error.starts_with("Json: "), "a refused document names no reason");
    return;
  }
  if constexpr (requires { Finite(*read); }) {
    if (!Finite(*read)) return;  // JSON has no text for infinity (1e999 reads as one)
  }
  const std::string written = Engine::ToJson(*read);
  auto again = Engine::FromJson<T>(written, &error);
  Fuzz::Check(again.has_value(), "a written record does not read back");
  if constexpr (std::is_same_v<T, Every> || std::is_same_v<T, std::vector<Every>>) {
    Fuzz::Check(*again == *read, "a written record reads back different");
  }
  Fuzz::Check(Engine::ToJson(*again) == written, "a record writes differently the second time");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = Fuzz::Text(data, size);
  RoundTrip<Every>(text);
  RoundTrip<std::vector<Every>>(text);
  RoundTrip<AppConfig>(text);
  RoundTrip<InitConfig>(text);
  RoundTrip<std::vector<ChannelVersion>>(text);
  RoundTrip<AppVersionConfig>(text);
  return 0;
}
