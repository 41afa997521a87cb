// mixhost info: what a plug-in says about itself.
#include <iostream>

#include "Cli.h"
#include "Commands.h"
#include "Session.h"

namespace mixhost {

namespace {

const char* const kInfoSummary = "Shows a plug-in's name, author and registered parameters.";

std::string kindName(int kind) {
    switch (kind) {
    case MIX_PARAM_BUTTON:
        return "button";
    case MIX_PARAM_SWITCH:
        return "switch";
    case MIX_PARAM_SLIDER:
        return "slider";
    default:
        return "kind " + std::to_string(kind);
    }
}

} // namespace

void printInfoHelp(std::ostream& out) {
    std::string unused;
    CLI::App app(kInfoSummary, "info");
    initCommand(app);
    addBundleArgument(app, unused);
    printCommandHelp(out, app);
}

int runInfo(const std::vector<std::string>& args) {
    std::string bundle;
    CLI::App app(kInfoSummary, "info");
    initCommand(app);
    addBundleArgument(app, bundle);
    if (const int status = readCommandLine(app, args); status != kContinue)
        return status;
    std::string error;
    // The object's Release makes OpenGL calls, so even this needs a context.
    Session session;
    if (!session.open(bundle, error) || !session.start(16, 16, error))
        return badInput(error);
    TMixPluginInfo8 info = {};
    (void)session.plugin->OnGetPluginInfo(&info);
    std::cout << "Bundle:     " << bundle << "\n"
              << "Module:     " << session.module->modulePath() << "\n"
              << "Name:       " << (info.PluginName != nullptr ? info.PluginName : "(none)") << "\n"
              << "Author:     " << (info.Author != nullptr ? info.Author : "(none)") << "\n"
              << "Parameters: " << session.host->parameters.size() << "\n";
    for (const RegisteredParameter& p : session.host->parameters)
        std::cout << "  id " << p.id << "  \"" << p.name << "\" (" << p.shortName << ")  "
                  << kindName(p.kind) << ", default " << p.defaultValue << "\n";
    return kExitOk;
}

} // namespace mixhost
