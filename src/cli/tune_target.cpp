#include "cli/tune_target.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zemplay/zemplay.h"

#ifndef _WIN32
#include <climits>
#endif

namespace zemplay {

namespace {

// Enough to tell an image by its first letters and text by its lines; a
// source longer than this is text all the same in its first part.
constexpr size_t prefix_size = 4096;

zemplay_kind kind_of(const unsigned char* bytes, size_t length, const char* target) {
    zemplay_kind kind = zemplay_identify(bytes, length, target);
#ifndef _WIN32
    // A link's own name may hide the *.zem name of the file it leads to.
    char resolved[PATH_MAX];
    if (kind == ZEMPLAY_KIND_UNKNOWN && realpath(target, resolved))
        kind = zemplay_identify(bytes, length, resolved);
#endif
    return kind;
}

}  // namespace

TargetContent content_of_target(const char* target) {
    if (std::strcmp(target, "-") == 0) return TargetContent::other;
    // Only a regular file is read: opening a pipe could wait for a writer,
    // and reading it would take what it carries.
    struct stat st {};
    if (stat(target, &st) != 0 || !S_ISREG(st.st_mode)) return TargetContent::other;
    unsigned char prefix[prefix_size];
    size_t length = 0;
    if (std::FILE* file = std::fopen(target, "rb")) {
        length = std::fread(prefix, 1, sizeof prefix, file);
        std::fclose(file);
    }
    // A file that cannot be read is still told by its name.
    switch (kind_of(prefix, length, target)) {
    case ZEMPLAY_KIND_CLASSIC_IMAGE:
    case ZEMPLAY_KIND_EXTENDED_IMAGE: return TargetContent::image;
    case ZEMPLAY_KIND_SOURCE: return TargetContent::source;
    case ZEMPLAY_KIND_UNKNOWN: break;
    }
    return TargetContent::other;
}

std::string shell_word(const char* target) {
    if (*target && std::strspn(target, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./+,:@%=") ==
                       std::strlen(target))
        return target;
    std::string word = "'";
    for (const char* c = target; *c; ++c) word += *c == '\'' ? std::string("'\\''") : std::string(1, *c);
    return word + "'";
}

}  // namespace zemplay
