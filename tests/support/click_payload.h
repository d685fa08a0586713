#pragma once

// A click_coordinate payload at the centre of an observed element's frame,
// as a client computes it from an observation, anywhere on the 1280x800
// headless screen.

#include <sys/types.h>

#include <string>

#include "protocol/json_value.h"

namespace velmo::testing {

inline std::string clickAtCentrePayload(const JSONValue& element, pid_t expectedPid) {
    const JSONValue& frame = element["frame"];
    double x = frame["x"].get<double>() + frame["width"].get<double>() * 0.5;
    double y = frame["y"].get<double>() + frame["height"].get<double>() * 0.5;
    JSONValue payload{{"boundary", {{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 800}}},
                      {"x", x},
                      {"y", y},
                      {"eventPointX", x},
                      {"eventPointY", y},
                      {"button", "left"},
                      {"clickCount", 1},
                      {"expectedTargetPid", expectedPid}};
    return payload.dump();
}

}  // namespace velmo::testing
