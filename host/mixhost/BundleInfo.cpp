/*
 * Pulls a bundle's identifier and two version strings out of its Contents/Info.plist with libxml2.
 * readBundleInfo finds the first dict under the plist root and walks its children once, pairing
 * each string with the key just before it. An unreadable file or one without that dict gives false
 * and a message; an absent key is no error and leaves its field in info as the caller had it.
 */
#include "mixhost/BundleInfo.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace mixhost {

namespace {

struct FreeDocument {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};

// The type is tested first because whitespace between elements appears as text nodes among the
// siblings.
bool named(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

std::string textOf(const xmlNode* node) {
    // libxml2 hands over a fresh copy here, so it is freed once the string holds the text.
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content != nullptr ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

} // namespace

bool readBundleInfo(const std::string& bundlePath, BundleInfo& info, std::string& error) {
    const std::string path = bundlePath + "/Contents/Info.plist";
    if (access(path.c_str(), R_OK) != 0) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    // The parser may not fetch anything over the network and prints no messages of its own; a
    // failed parse shows only as a null document.
    std::unique_ptr<xmlDoc, FreeDocument> document(xmlReadFile(
        path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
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
    for (const xmlNode* node = dict->children; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        if (named(node, "key")) {
            key = textOf(node);
            continue;
        }
        if (named(node, "string")) {
            const std::string value = textOf(node);
            if (key == "CFBundleIdentifier")
                info.identifier = value;
            else if (key == "CFBundleVersion")
                info.version = value;
            else if (key == "CFBundleShortVersionString")
                info.shortVersion = value;
        }
        // A value uses up its key, whatever its type, so a later string without its own key
        // matches nothing.
        key.clear();
    }
    return true;
}

} // namespace mixhost
