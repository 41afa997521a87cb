// The subcommands of mixhost. Each takes the words after its name and
// returns the process's exit status.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include "move/Move.h"
#endif

namespace mixhost {

int runRender(const std::vector<std::string>& args);
int runValidate(const std::vector<std::string>& args);
int runInfo(const std::vector<std::string>& args);
int runPlay(const std::vector<std::string>& args);
int runCompare(const std::vector<std::string>& args);
int runAnalyze(const std::vector<std::string>& args);

#if !defined(_WIN32)
// The move `render ARGS` or `play ARGS` plays, as the command builds it
// from its options before anything is drawn: kContinue, or the exit status
// the command ends with on these words.
int renderMoveOf(const std::vector<std::string>& args, Move& move);
int playMoveOf(const std::vector<std::string>& args, Move& move);
#endif

void printRenderHelp(std::ostream& out);
void printValidateHelp(std::ostream& out);
void printInfoHelp(std::ostream& out);
void printPlayHelp(std::ostream& out);
void printCompareHelp(std::ostream& out);
void printAnalyzeHelp(std::ostream& out);

} // namespace mixhost
