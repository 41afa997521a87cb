// mixhost info: what a plug-in says about itself, and what its bundle says.
#include <nlohmann/json.hpp>

#include <iostream>

#include "base/Report.h"
#include "core/Session.h"
#include "core/BundleInfo.h"
#include "mixhost/Cli.h"
#include "mixhost/Commands.h"
#include "base/Text.h"

namespace mixhost {

namespace {

const char* const kInfoSummary = "Shows a plug-in's name, author, bundle identifier, version "
                                 "and registered parameters.";

// Both fields are bound by reference in defineInfo, so a parse writes straight into this object
// and it has to outlive the parse.
struct InfoSettings {
    std::string bundle;
    bool json = false;
};

// Runs for the help as well as for the parse, so it may only declare options and must not act on
// their values.
void defineInfo(CLI::App& app, InfoSettings& s) {
    initCommand(app);
    addBundleArgument(app, s.bundle);
    app.add_flag("--json", s.json, "print the same as JSON");
}

// Stands in for an empty value in the text listing only; the JSON keeps the empty string, so a
// script never meets the word "(none)" as data.
std::string orNone(const std::string& text) {
    return text.empty() ? "(none)" : text;
}

const CommandLine<InfoSettings> kInfoCommand = {"info", kInfoSummary, defineInfo};

} // namespace

void printInfoHelp(std::ostream& out) {
    kInfoCommand.printHelp(out);
}

int runInfo(const std::vector<std::string>& args) {
    InfoSettings s;
    if (const int status = kInfoCommand.read(args, s); status != kContinue)
        return status;
    std::string error;
    // The object's Release makes OpenGL calls, so even this needs a context.
    Session session;
    // The second call runs only if the first succeeded, so error holds the message of the step
    // that failed. The plug-in and host pointers are used only after both.
    if (!session.open(s.bundle, error) || !session.start(16, 16, error))
        return badInput(error);
    BundleInfo bundle;
    std::string plistError;
    // An unreadable property list does not end the command: the reason is shown in its place and
    // the exit status stays kExitOk.
    const bool hasPlist = readBundleInfo(s.bundle, bundle, plistError);
    const PluginIdentity identity = readIdentity(*session.plugin);
    // A reference into the session's host, so it is good only while session lives.
    const std::vector<RegisteredParameter>& parameters = session.host->parameters;
    if (s.json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const RegisteredParameter& p : parameters)
            list.push_back({{"id", p.id},
                            {"name", p.name},
                            {"shortName", p.shortName},
                            {"kind", parameterKindName(p.kind)},
                            {"default", p.defaultValue}});
        // The ordered type keeps the keys in the order written here. A plug-in without a name or
        // author gets an empty string, not null, so the keys are present either way.
        nlohmann::ordered_json out = {{"bundle", s.bundle},
                                      {"module", session.module->modulePath()},
                                      {"identifier", bundle.identifier},
                                      {"version", bundle.version},
                                      {"shortVersion", bundle.shortVersion},
                                      {"name", identity.hasName ? identity.name : ""},
                                      {"author", identity.hasAuthor ? identity.author : ""},
                                      {"parameters", list}};
        // The key exists only after a failure, so a reader can test for its presence.
        if (!hasPlist)
            out["infoPlistError"] = plistError;
        // Names that are not UTF-8 are written with replacement characters.
        std::cout << jsonText(out, 2) << "\n";
        return kExitOk;
    }
    // What the plug-in and its bundle say may hold anything: shown escaped,
    // names cut to a line (whole in the JSON).
    const auto shown = [](const std::string& text) { return shownText(text, kShownNameLength); };
#if defined(_WIN32)
    // The DLL is the module, and nothing in it names the plug-in the way a
    // bundle identifier does.
    std::cout << "DLL:        " << shownText(s.bundle) << "\n"
              << "Version:    " << shown(hasPlist ? orNone(bundle.version) : plistError);
#else
    std::cout << "Bundle:     " << shownText(s.bundle) << "\n"
              << "Module:     " << shownText(session.module->modulePath()) << "\n"
              << "Identifier: " << shown(hasPlist ? orNone(bundle.identifier) : plistError) << "\n"
              << "Version:    " << shown(orNone(bundle.version));
#endif
    // With version 120 and short version 1.2 the line ends in "120 (1.2)"; equal versions are
    // printed once. The line is still open here, and the next statement ends it.
    if (!bundle.shortVersion.empty() && bundle.shortVersion != bundle.version)
        std::cout << " (" << shown(bundle.shortVersion) << ")";
    std::cout << "\n"
              << "Name:       " << (identity.hasName ? shown(identity.name) : "(none)") << "\n"
              << "Author:     " << (identity.hasAuthor ? shown(identity.author) : "(none)") << "\n"
              << "Parameters: " << parameters.size() << "\n";
    for (const RegisteredParameter& p : parameters)
        std::cout << "  id " << p.id << "  \"" << shown(p.name) << "\" (" << shown(p.shortName)
                  << ")  " << parameterKindName(p.kind) << ", default " << p.defaultValue << "\n";
    return kExitOk;
}

} // namespace mixhost
