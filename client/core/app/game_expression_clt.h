#pragma once
// The client's expression functions, registered once on the game expression
// engine: the local player's points, weapon level, name, school and area,
// and the names of NPCs and item classes. Expr_ReplaceStr replaces every
// $expression$ of a text by its value for the local player (tooltips, task
// texts, help pages). Main thread only; the replacement's work lists are
// shared by all calls.
#include <string>

namespace ui {
class QvUiRichText;
}

// Registers the seven functions on the first call; later calls do nothing. Always true.
bool RegisterClientExpressions();
// Replaces each $expression$ in place: an integer by its decimal text, a
// float by its value truncated toward zero, a text by itself; an expression
// that fails or gives another type stays as written. A text with an odd
// number of "$" is logged and left unchanged.
void Expr_ReplaceStr(std::string& text);
// Expr_ReplaceStr on every text item of every line.
void ReplaceExprInRichText(ui::QvUiRichText& content);
