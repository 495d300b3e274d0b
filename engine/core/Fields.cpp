/*
 * Holds the name-to-factory map behind ComponentRegistry and lists a component's visible field
 * names. Registration fills the map, and Create and Has look names up in it. The listing runs the
 * component's own Fields with a visitor that notes names and ignores values.
 */
#include "engine/core/Fields.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Engine {
namespace {

// Built on first use, because ORVANE_REGISTER_COMPONENT registers from static initialisers whose
// order across .cpp files is unspecified. std::less<> lets a string_view be looked up without
// building a string.
std::map<std::string, ComponentRegistry::Factory, std::less<>>& Factories() {
  static std::map<std::string, ComponentRegistry::Factory, std::less<>> factories;
  return factories;
}

// Collects the names of the fields that are not hidden.
class ListingVisitor final : public FieldVisitor {
 public:
  std::vector<std::string> names;
  void Field(std::string_view n, bool&) override { Add(n); }
  void Field(std::string_view n, int32_t&) override { Add(n); }
  void Field(std::string_view n, float&) override { Add(n); }
  void Field(std::string_view n, double&) override { Add(n); }
  void Field(std::string_view n, std::string&) override { Add(n); }
  void Field(std::string_view n, Vector2&) override { Add(n); }
  void Field(std::string_view n, Vector3&) override { Add(n); }
  void Field(std::string_view n, Quaternion&) override { Add(n); }
  void Field(std::string_view n, Color&) override { Add(n); }
  void Field(std::string_view n, std::vector<std::string>&) override { Add(n); }
  void Field(std::string_view n, std::vector<float>&) override { Add(n); }
  void Field(std::string_view n, std::vector<int32_t>&) override { Add(n); }
  void Field(std::string_view n, ObjectField) override { Add(n); }
  void Field(std::string_view n, JsonField) override { Add(n); }

 private:
  void Add(std::string_view n) {
    // hidden() holds only while HiddenField is on the stack, so it has to be asked during the
    // visit.
    if (!hidden()) names.emplace_back(n);
  }
};

}  // namespace

std::vector<std::string> VisibleFieldNames(Component& component) {
  ListingVisitor listing;
  component.Fields(listing);
  // A member is not moved implicitly on return, hence the std::move.
  return std::move(listing.names);
}

bool ComponentRegistry::Register(const std::string& name, Factory factory) {
  Factories()[name] = std::move(factory);
  // The constant result gives the registration macro a value to initialise its static bool with.
  return true;
}

std::unique_ptr<Component> ComponentRegistry::Create(std::string_view name) {
  auto it = Factories().find(name);
  return it == Factories().end() ? nullptr : it->second();
}

bool ComponentRegistry::Has(std::string_view name) { return Factories().count(name) > 0; }

}  // namespace Engine
