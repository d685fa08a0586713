/*
 * Gives a test a scratch directory of its own, whose lifetime is that of the object: the
 * constructor creates it, the destructor deletes it. Copying is disabled, since two owners would
 * both delete the same path.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace velmo::testing {

// A fresh directory under /tmp, removed with everything in it at the end.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern = "/tmp/velmo-test.XXXXXX";
        // mkdtemp overwrites the six X's in place, so it needs a writable buffer, not a literal.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        // A test may have taken away its own rights to the directory; remove_all needs them back
        // to list and unlink the entries.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace velmo::testing
