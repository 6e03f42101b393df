#pragma once
// Appends the mail windows' texts (msg_mail_*: the days left, the send
// form's refusals and questions, the delete question, the money hint) to the
// region's message.csv. Fixed values.
#include <string>

bool WriteSampleMailClientTexts(const std::string& dataDir, const std::string& region, std::string* error);
