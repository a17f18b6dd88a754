#pragma once
// The pieces of RFC 5322 and MIME text that the message builder writes and the
// send operation reads back (internal to the mail library; tests use it too).

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Date.h"

namespace platform::mail::mime {

// Lines are at most this long where the text allows it (RFC 5322 2.1.1).
inline constexpr std::size_t kFoldedLineLength = 78;

// UTF-8 text as RFC 2047 encoded words ("=?UTF-8?B?...?="), each short
// enough for a folded line and each holding whole characters, so that
// decoders can take them one by one. The text must be valid UTF-8.
std::vector<std::string> encodedWords(std::string_view text);

// "Name:" and the segments, each of which starts with a blank, folded before a
// segment that would make the line longer than kFoldedLineLength, with CRLF
// after the last. Unfolding gives back the segments joined.
std::string foldedField(std::string_view name, const std::vector<std::string>& segments);

// Unstructured text (a subject) as segments for foldedField: as it is when it
// is printable ASCII that folds at its blanks, otherwise as encoded words.
std::vector<std::string> unstructuredSegments(std::string_view text);

// A display name as segments of a phrase: atoms, a quoted string or encoded words.
std::vector<std::string> phraseSegments(std::string_view displayName);

// Every line end (CRLF, a lone LF or a lone CR) as CRLF.
std::string withCrlfLineEnds(std::string_view text);

// Base64 in lines of 76 characters, each ended by CRLF.
std::string base64Lines(std::string_view bytes);

// "Sun, 14 Dec 2025 14:30:07 +0900" in the local time zone.
std::string dateField(Date date);

}  // namespace platform::mail::mime
