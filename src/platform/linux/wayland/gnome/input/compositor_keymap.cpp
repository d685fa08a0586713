#include "platform/linux/wayland/gnome/input/compositor_keymap.h"

#include <gio/gio.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

#include "platform/linux/glib/handles.h"

namespace velmo::linux_desktop {

namespace {

constexpr const char* inputSourcesSchema = "org.gnome.desktop.input-sources";
// What Mutter falls back to when no input source is set.
constexpr const char* defaultLayout = "us";

// The first XKB source of the user's input sources: Mutter's active layout
// until the person switches.
std::string firstXkbSource() {
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    if (!schemas) return defaultLayout;
    std::unique_ptr<GSettingsSchema, decltype(&g_settings_schema_unref)> schema(g_settings_schema_source_lookup(schemas, inputSourcesSchema, TRUE),
                                                                                 &g_settings_schema_unref);
    if (!schema) return defaultLayout;
    GObjectHandle<GSettings> settings(g_settings_new(inputSourcesSchema));
    VariantHandle sources(g_settings_get_value(settings.get(), "sources"));
    GVariantIter iterator;
    g_variant_iter_init(&iterator, sources.get());
    const char* type = nullptr;
    const char* id = nullptr;
    while (g_variant_iter_next(&iterator, "(&s&s)", &type, &id)) {
        if (std::string_view(type) == "xkb") return id;
    }
    return defaultLayout;
}

}  // namespace

XkbLayoutName layoutNamed(const std::string& source) {
    auto plus = source.find('+');
    if (plus == std::string::npos) return {source, ""};
    return {source.substr(0, plus), source.substr(plus + 1)};
}

std::optional<std::set<std::uint32_t>> keysymsOfLayout(const XkbLayoutName& name) {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES), &xkb_context_unref);
    if (!context) return std::nullopt;
    xkb_rule_names names{"evdev", "pc105", name.layout.c_str(), name.variant.c_str(), ""};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS),
                                                                    &xkb_keymap_unref);
    if (!keymap) return std::nullopt;
    std::set<std::uint32_t> keysyms;
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap.get()); key <= xkb_keymap_max_keycode(keymap.get()); ++key) {
        xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap.get(), key, 0);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t* syms = nullptr;
            int count = xkb_keymap_key_get_syms_by_level(keymap.get(), key, 0, level, &syms);
            for (int index = 0; index < count; ++index) keysyms.insert(syms[index]);
        }
    }
    return keysyms;
}

std::optional<std::uint32_t> CompositorKeymap::keysymTyping(char32_t scalar, std::uint32_t keysymForScalar) {
    std::lock_guard lock(mutex_);
    if (!read_) {
        keysyms_ = keysymsOfLayout(layoutNamed(firstXkbSource()));
        read_ = true;
    }
    if (!keysyms_) return std::nullopt;
    // A layout carries a character by its legacy keysym where one exists
    // (aogonek for U+0105), which Mutter matches exactly.
    for (std::uint32_t keysym : {keysymForScalar, static_cast<std::uint32_t>(xkb_utf32_to_keysym(scalar))}) {
        if (keysym && keysyms_->contains(keysym)) return keysym;
    }
    return std::nullopt;
}

}  // namespace velmo::linux_desktop
