/*
 * Fills a BundleInfo from a DLL's version resource on Windows and from Contents/Info.plist
 * elsewhere. On the property-list side, readBundleInfo builds the path and readPropertyList
 * checks, loads and parses the file, collecting the string entries of its top dictionary into a
 * map. The wanted keys are then copied out of that map, so a failed read leaves the caller's
 * BundleInfo as it was.
 */
#include "core/BundleInfo.h"

#include "core/ModuleFile.h"

#if defined(_WIN32)

namespace mixhost {

// A DLL has no property list: its version resource says the versions, and
// nothing names it the way a bundle identifier does.
bool readBundleInfo(const std::string& bundlePath, BundleInfo& info, std::string& error) {
    std::map<std::string, std::string> keys;
    if (!readVersionStrings(bundlePath, keys)) {
        error = "the DLL has no version resource";
        return false;
    }
    // operator[] yields an empty string for a key the resource lacks. The identifier is not
    // touched.
    info.version = keys["FileVersion"];
    info.shortVersion = keys["ProductVersion"];
    return true;
}

} // namespace mixhost

#else

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace mixhost {

namespace {

// 16,777,216 bytes; a file of exactly this size is still accepted. The bound also keeps the size
// within the int that xmlReadMemory takes.
constexpr off_t kMostBytes = 16 << 20;

struct FreeDocument {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};

// The type is tested first because text and comment nodes sit between elements as siblings and are
// not candidates.
bool named(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// xmlNodeGetContent returns a buffer the caller owns, so it is copied into the string before being
// freed.
std::string textOf(const xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content != nullptr ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

} // namespace

bool readPropertyList(const std::string& path, std::map<std::string, std::string>& values,
                      std::string& error) {
    // Only a regular file is read, and without blocking: a FIFO or a device
    // under the name would hang the reader or never end.
    if (!regularOrMissing(path, error))
        return false;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    // The checks are made on the open descriptor, so they describe the very file that is read
    // below, even if the name has since come to mean another.
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > kMostBytes) {
        error = fd < 0 ? "cannot read '" + path + "': " + std::strerror(errno)
                       : "'" + path + "' is not a regular file of at most 16 MiB; not read";
        if (fd >= 0)
            close(fd);
        return false;
    }
    std::string text(static_cast<size_t>(status.st_size), '\0');
    const ssize_t n = pread(fd, &text[0], text.size(), 0);
    close(fd);
    if (n < 0) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    // The file may have shrunk since fstat; only the bytes pread delivered are parsed. An empty
    // file yields no dictionary and ends in the "not a property list" error.
    text.resize(static_cast<size_t>(n));
    // No network fetches while parsing, and no libxml messages on standard error. The nodes used
    // below belong to `document`, which must live until the loop is done.
    std::unique_ptr<xmlDoc, FreeDocument> document(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), path.c_str(), nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    const xmlNode* root = document != nullptr ? xmlDocGetRootElement(document.get()) : nullptr;
    const xmlNode* dict = nullptr;
    if (root != nullptr && named(root, "plist"))
        for (const xmlNode* node = root->children; node != nullptr && dict == nullptr;
             node = node->next)
            if (named(node, "dict"))
                dict = node;
    if (dict == nullptr) {
        error = "'" + path + "' is not a property list";
        return false;
    }
    // A dict holds <key> elements, each followed by its value.
    std::string key;
    // `key` holds the latest key until the next other element uses it up. Given key A, true, key
    // B, string x, only B is stored: the true element clears A. A repeated key keeps its last
    // string, and entries already in `values` stay unless overwritten.
    for (const xmlNode* node = dict->children; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        if (named(node, "key")) {
            key = textOf(node);
            continue;
        }
        if (named(node, "string") && !key.empty())
            values[key] = textOf(node);
        key.clear();
    }
    return true;
}

bool readBundleInfo(const std::string& bundlePath, BundleInfo& info, std::string& error) {
    std::map<std::string, std::string> values;
    if (!readPropertyList(bundlePath + "/Contents/Info.plist", values, error))
        return false;
    // A key missing from the map gives an empty string, replacing whatever the field held before.
    info.identifier = values["CFBundleIdentifier"];
    info.version = values["CFBundleVersion"];
    info.shortVersion = values["CFBundleShortVersionString"];
    return true;
}

} // namespace mixhost

#endif
