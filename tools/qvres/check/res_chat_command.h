#pragma once
// The chat commands of qvres:
//   chat CHAIN TEXT [DIR [REGION]]  passes TEXT through the chat client's chain
//                                   CHAIN (system, player, filtered or send) as
//                                   the data folder DIR (default data) fills it,
//                                   and prints the controls and the plain text;
//                                   for send, also the channel and content sent.
//   richtext TEXT                   prints the rich-text line built from the
//                                   colour-coded TEXT in the default text colour.
// TEXT arrives in the terminal's charset and is taken as GBK.
#include <ostream>
#include <string>
#include <vector>

int ChatCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RichTextCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
