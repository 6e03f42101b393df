/*
 * Supplies the pet texts and popup rows from memory and touches no file, so the caller decides
 * when they are written and to which region. The two come in different shapes: the messages as key
 * and text pairs, the popup entries as finished CSV lines.
 */
#include "pet_sample_data.h"

// Of these texts only msg_pet_free_ask_p has a placeholder, a string; the others are shown as they
// are.
const std::vector<std::pair<std::string, std::string>>& SamplePetTexts() {
    static const std::vector<std::pair<std::string, std::string>> texts = {
        {"msg_pet_rename_error", "\xB3\xE8\xCE\xEF\xC3\xFB\xD7\xD6\xB2\xBB\xBA\xCF\xB7\xA8"},
        {"msg_pet_rename_cmd", "\xC7\xEB\xCA\xE4\xC8\xEB\xB3\xE8\xCE\xEF\xB5\xC4\xD0\xC2\xC3\xFB\xD7\xD6"},
        {"msg_pet_free_ask", "\xC8\xB7\xB6\xA8\xD2\xAA\xB7\xC5\xC9\xFA\xB5\xB1\xC7\xB0\xB5\xC4\xB3\xE8\xCE\xEF\xC2\xF0\xA3\xBF"},
        {"msg_pet_free_ask_p", "\xC8\xB7\xB6\xA8\xD2\xAA\xB7\xC5\xC9\xFA %s \xC2\xF0\xA3\xBF"},
        {"msg_pet_view_s_and_c", "\xB4\xE6\xB7\xC5/\xD0\xAF\xB4\xF8"},
        {"msg_pet_view_storage", "\xB4\xE6\xB7\xC5"},
        {"msg_pet_view_carry", "\xD0\xAF\xB4\xF8"},
    };
    return texts;
}

// Adjacent literals join into one string that lives as long as the program, so the caller must not
// free it. The five rows differ only in key and text.
const char* SamplePetPopmenuRows() {
    // The pet client's entries ("builtin") on the player's own pets.
    return
        "PetViewSmall,\xB2\xE9\xBF\xB4\xD0\xA1\xB3\xE8\xCE\xEF,,,0,100,#FF000000,#FF80FF80\r\n"
        "PetRename,\xB3\xE8\xCE\xEF\xB8\xC4\xC3\xFB,,,0,100,#FF000000,#FF80FF80\r\n"
        "PetRecall,\xD5\xD9\xBB\xD8\xB3\xE8\xCE\xEF,,,0,100,#FF000000,#FF80FF80\r\n"
        "PetFree,\xB7\xC5\xC9\xFA\xB3\xE8\xCE\xEF,,,0,100,#FF000000,#FF80FF80\r\n"
        "PetViewCombat,\xB2\xE9\xBF\xB4\xB3\xE8\xCE\xEF,,,0,100,#FF000000,#FF80FF80\r\n";
}
