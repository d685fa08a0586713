#pragma once

// Readers of AT-SPI method returns, straight from the message with libdbus's
// iterators. Each assumes the signature the batch already checked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"
#include "platform/linux/atspi/reading/role_mapping.h"

typedef struct DBusMessage DBusMessage;

namespace velmo::linux_desktop {

struct AccessibleProperties {
    std::string name;
    std::string description;
    std::string accessibleId;
    std::optional<std::int32_t> childCount;
    std::optional<AXElement> parent;
};

std::uint32_t readUnsigned(DBusMessage* reply);                  // (u)
std::string readString(DBusMessage* reply);                      // (s)
AtspiStates readStateSet(DBusMessage* reply);                    // (au)
AccessibleProperties readAccessibleProperties(DBusMessage* reply);  // (a{sv})
void readAccessibleProperty(DBusMessage* reply, std::string_view name, AccessibleProperties& into);  // (v) of Get
std::vector<std::string> readStrings(DBusMessage* reply);        // (as)
// (a(so)); at most limit references, the first ones.
std::vector<AXElement> readReferences(DBusMessage* reply, std::size_t limit = SIZE_MAX);
std::optional<AXElement> readReference(DBusMessage* reply);      // ((so)); none for the null object
std::int32_t readInt32(DBusMessage* reply);                      // (i)
Rect readExtents(DBusMessage* reply);                            // ((iiii))
std::vector<std::string> readActionNames(DBusMessage* reply);    // (a(sss)): the first of each three
std::vector<std::uint32_t> readRelationTypes(DBusMessage* reply);  // (a(ua(so))): the type of each relation
std::optional<double> readDoubleVariant(DBusMessage* reply);     // (v)
std::optional<std::int32_t> readInt32Variant(DBusMessage* reply);  // (v)

}  // namespace velmo::linux_desktop
