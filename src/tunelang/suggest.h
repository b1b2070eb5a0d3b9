// Near-miss names: the known word a mistyped one most likely meant.
#pragma once

#include <string>
#include <vector>

namespace zemplay {

// The candidate closest to `word` in edits (a letter added, dropped or
// changed, or two neighbours swapped; case does not count), when it is close
// enough to be a slip of the fingers: one edit for words of up to four
// letters, two for longer ones. "" when none is.
std::string closest_word(const std::string& word, const std::vector<std::string>& candidates);

// " (did you mean 'WORD'?)" for the closest candidate, or "".
std::string did_you_mean(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace zemplay
