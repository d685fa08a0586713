#pragma once

// A surface beside the observed window as an observation reports it; apart
// from the observation's executor so that the surfaces' builders need only
// the record.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "observation/element_snapshot.h"
#include "protocol/boundary_rect.h"
#include "protocol/record_codec.h"

namespace velmo {

struct AppStateRelatedWindow {
    std::string stateId;
    std::string windowSignature;
    std::string kind;
    std::optional<std::string> ownerAppName;
    std::optional<std::string> ownerBundleId;
    std::optional<std::int32_t> ownerPid;
    std::optional<std::string> title;
    std::optional<BoundaryRect> frame;
    std::optional<std::string> role;
    std::optional<std::string> subrole;
    std::vector<AppStateElement> elements;
};

template <>
struct RecordFields<AppStateRelatedWindow> {
    using Record = AppStateRelatedWindow;
    static constexpr auto fields = std::tuple{
        field("stateId", &Record::stateId),   field("windowSignature", &Record::windowSignature), field("kind", &Record::kind),
        field("ownerAppName", &Record::ownerAppName), field("ownerBundleId", &Record::ownerBundleId), field("ownerPid", &Record::ownerPid),
        field("title", &Record::title),       field("frame", &Record::frame),                     field("role", &Record::role),
        field("subrole", &Record::subrole),   field("elements", &Record::elements),
    };
};

}  // namespace velmo
