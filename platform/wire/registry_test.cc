/*
 * Registers a small test type and checks that its name and its C++ type lead to the same entry,
 * and that a repeated registration is accepted. A clashing name or type must end the process with
 * a panic that names both sides.
 */
#include "platform/wire/registry.h"

#include <gtest/gtest.h>

namespace platform::wire {
namespace {

struct First {
  std::string A;
};
struct Second {
  std::string A;
};
// The two structs have the same layout but are distinct C++ types, so a clash on the name alone
// can be provoked.
constexpr Field kFirstFields[] = {MakeField<&First::A>("A", kStringType)};
constinit const Type kFirstType = StructType("registrytest.First", "First", kFirstFields);
constexpr Field kSecondFields[] = {MakeField<&Second::A>("A", kStringType)};
constinit const Type kSecondType = StructType("registrytest.Second", "Second", kSecondFields);

TEST(RegistryTest, NamesAndTypesMapBothWays) {
  Register<First>("registrytest.First", kFirstType);
  Register<First>("registrytest.First", kFirstType);  // the same pair again changes nothing
  const Registration* by_name = LookupName("registrytest.First");
  ASSERT_NE(by_name, nullptr);
  EXPECT_EQ(by_name->type, &kFirstType);
  EXPECT_EQ(LookupType(typeid(First)), by_name);
  // First does not derive from ErrorBase, so Register leaves to_error null.
  EXPECT_EQ(by_name->to_error, nullptr);
  // Second is registered only inside a death test's child process, so both lookups miss here.
  EXPECT_EQ(LookupName("registrytest.Second"), nullptr);
  EXPECT_EQ(LookupType(typeid(Second)), nullptr);
}

TEST(RegistryDeathTest, DuplicatesArePanics) {
  // Registered again because this test may run alone. The known pair is what makes each of the
  // next two calls clash.
  Register<First>("registrytest.First", kFirstType);
  EXPECT_DEATH(Register<Second>("registrytest.First", kSecondType),
               "panic: wire: registering duplicate types for \"registrytest.First\"");
  EXPECT_DEATH(Register<First>("registrytest.Other", kFirstType),
               "panic: wire: registering duplicate names for .*First: \"registrytest.First\" != "
               "\"registrytest.Other\"");
}

}  // namespace
}  // namespace platform::wire
