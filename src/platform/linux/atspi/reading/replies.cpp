#include "platform/linux/atspi/reading/replies.h"

#include <dbus/dbus.h>

#include <string_view>

#include "platform/linux/atspi/transport/dbus_names.h"

namespace velmo::linux_desktop {

namespace {


DBusMessageIter firstArgument(DBusMessage* reply) {
    DBusMessageIter iterator;
    dbus_message_iter_init(reply, &iterator);
    return iterator;
}

DBusMessageIter recursed(DBusMessageIter& iterator) {
    DBusMessageIter inner;
    dbus_message_iter_recurse(&iterator, &inner);
    return inner;
}

const char* stringAt(DBusMessageIter& iterator) {
    const char* text = "";
    int type = dbus_message_iter_get_arg_type(&iterator);
    if (type == DBUS_TYPE_STRING || type == DBUS_TYPE_OBJECT_PATH) dbus_message_iter_get_basic(&iterator, &text);
    return text;
}

// A (so) reference; none for the null object.
std::optional<AXElement> referenceAt(DBusMessageIter& structure) {
    DBusMessageIter fields = recursed(structure);
    std::string busName = stringAt(fields);
    dbus_message_iter_next(&fields);
    std::string path = stringAt(fields);
    if (busName.empty() || path.empty() || path == atspi::nullPath) return std::nullopt;
    return AXElement{std::move(busName), std::move(path)};
}

}  // namespace

std::uint32_t readUnsigned(DBusMessage* reply) {
    DBusMessageIter iterator = firstArgument(reply);
    dbus_uint32_t value = 0;
    dbus_message_iter_get_basic(&iterator, &value);
    return value;
}

std::string readString(DBusMessage* reply) {
    DBusMessageIter iterator = firstArgument(reply);
    return stringAt(iterator);
}

AtspiStates readStateSet(DBusMessage* reply) {
    DBusMessageIter iterator = firstArgument(reply);
    DBusMessageIter words = recursed(iterator);
    const dbus_uint32_t* values = nullptr;
    int count = 0;
    dbus_message_iter_get_fixed_array(&words, &values, &count);
    AtspiStates states = 0;
    for (int index = 0; index < count && index < 2; ++index) states |= static_cast<AtspiStates>(values[index]) << (32 * index);
    return states;
}

namespace {

// One property's value, by its name, into the record.
void assignProperty(std::string_view key, DBusMessageIter& value, AccessibleProperties& properties) {
    int type = dbus_message_iter_get_arg_type(&value);
    if (key == "Name") properties.name = stringAt(value);
    else if (key == "Description") properties.description = stringAt(value);
    else if (key == "AccessibleId") properties.accessibleId = stringAt(value);
    else if (key == "ChildCount" && type == DBUS_TYPE_INT32) {
        dbus_int32_t count = 0;
        dbus_message_iter_get_basic(&value, &count);
        properties.childCount = count;
    } else if (key == "Parent" && type == DBUS_TYPE_STRUCT) {
        properties.parent = referenceAt(value);
    }
}

}  // namespace

AccessibleProperties readAccessibleProperties(DBusMessage* reply) {
    AccessibleProperties properties;
    DBusMessageIter iterator = firstArgument(reply);
    DBusMessageIter entries = recursed(iterator);
    while (dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter entry = recursed(entries);
        std::string_view key = stringAt(entry);
        dbus_message_iter_next(&entry);
        DBusMessageIter value = recursed(entry);
        assignProperty(key, value, properties);
        dbus_message_iter_next(&entries);
    }
    return properties;
}

void readAccessibleProperty(DBusMessage* reply, std::string_view name, AccessibleProperties& into) {
    DBusMessageIter iterator = firstArgument(reply);
    DBusMessageIter value = recursed(iterator);
    assignProperty(name, value, into);
}

std::vector<std::string> readStrings(DBusMessage* reply) {
    std::vector<std::string> strings;
    DBusMessageIter iterator = firstArgument(reply);
    DBusMessageIter items = recursed(iterator);
    while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRING) {
        strings.emplace_back(stringAt(items));
        dbus_message_iter_next(&items);
    }
    return strings;
}

std::vector<AXElement> readReferences(DBusMessage* reply, std::size_t limit) {
    std::vector<AXElement> references;
    DBusMessageIter iterator = firstArgument(reply);
    DBusMessageIter items = recursed(iterator);
    while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT && references.size() < limit) {
        if (auto reference = referenceAt(items)) references.push_back(std::move(*reference));
        dbus_message_iter_next(&items);
    }
    return references;
}

std::optional<AXElement> readReference(DBusMessage* reply) {
    DBusMessageIter iterator = firstArgument(reply);
    return referenceAt(iterator);
}

std::int32_t readInt32(DBusMessage* reply) {
    DBusMessageIter iterator = firstArgument(reply);
    dbus_int32_t value = 0;
    if (dbus_message_iter_get_arg_type(&iterator) == DBUS_TYPE_INT32) dbus_message_iter_get_basic(&iterator, &value);
    return value;
}

Rect readExtents(DBusMessage* reply) {
    DBusMessageIter iterator = firstArgument(reply);
    DBusMessageIter fields = recursed(iterator);
    dbus_int32_t values[4] = {0, 0, 0, 0};
    for (auto& value : values) {
        if (dbus_message_iter_get_arg_type(&fields) == DBUS_TYPE_INT32) dbus_message_iter_get_basic(&fields, &value);
        dbus_message_iter_next(&fields);
    }
    return Rect{{static_cast<double>(values[0]), static_cast<double>(values[1])}, {static_cast<double>(values[2]), static_cast<double>(values[3])}};
}

std::vector<std::string> readActionNames(DBusMessage* reply) {
    std::vector<std::string> names;
    DBusMessageIter iterator = firstArgument(reply);
    DBusMessageIter items = recursed(iterator);
    while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT) {
        DBusMessageIter fields = recursed(items);
        names.emplace_back(stringAt(fields));
        dbus_message_iter_next(&items);
    }
    return names;
}

std::vector<std::uint32_t> readRelationTypes(DBusMessage* reply) {
    std::vector<std::uint32_t> types;
    DBusMessageIter iterator = firstArgument(reply);
    DBusMessageIter relations = recursed(iterator);
    while (dbus_message_iter_get_arg_type(&relations) == DBUS_TYPE_STRUCT) {
        DBusMessageIter fields = recursed(relations);
        dbus_uint32_t type = 0;
        if (dbus_message_iter_get_arg_type(&fields) == DBUS_TYPE_UINT32) dbus_message_iter_get_basic(&fields, &type);
        types.push_back(type);
        dbus_message_iter_next(&relations);
    }
    return types;
}

std::optional<double> readDoubleVariant(DBusMessage* reply) {
    DBusMessageIter iterator = firstArgument(reply);
    DBusMessageIter value = recursed(iterator);
    if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_DOUBLE) return std::nullopt;
    double number = 0;
    dbus_message_iter_get_basic(&value, &number);
    return number;
}

std::optional<std::int32_t> readInt32Variant(DBusMessage* reply) {
    DBusMessageIter iterator = firstArgument(reply);
    DBusMessageIter value = recursed(iterator);
    if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_INT32) return std::nullopt;
    dbus_int32_t number = 0;
    dbus_message_iter_get_basic(&value, &number);
    return number;
}

}  // namespace velmo::linux_desktop
