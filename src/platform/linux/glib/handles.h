/*
 * Ties GLib references and errors to unique_ptr, so that a handle gives up its one reference, or
 * frees its error, when it goes out of scope.
 */
#pragma once

#include <glib-object.h>

#include <memory>

namespace velmo::linux_desktop {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};

template <class Object>
using GObjectHandle = std::unique_ptr<Object, GObjectUnref>;

// A floating variant must be sunk before a handle takes it.
struct VariantUnref {
    void operator()(GVariant* variant) const {
        if (variant) g_variant_unref(variant);
    }
};

using VariantHandle = std::unique_ptr<GVariant, VariantUnref>;

struct ErrorFree {
    void operator()(GError* error) const {
        if (error) g_error_free(error);
    }
};

using ErrorHandle = std::unique_ptr<GError, ErrorFree>;

}  // namespace velmo::linux_desktop
