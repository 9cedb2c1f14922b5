// Who made quorvadel and how to reach them. The banner and the textual
// SEG-Y header both take these texts from here.
#pragma once

#include <cstddef>
#include <string_view>

namespace qvd {

// The program's name as the banner's credit line shows it.
inline constexpr std::string_view program_name = "quorvadel";

// The project's own author credit: a credit for the project, not a person.
// The textual header has room for exactly 13 characters of it.
inline constexpr std::string_view author_credit = "qvd engineers";

// The author's name on the banner's credit line: 14 characters, so that
// the line's closing "#" stands in the frame of the other lines.
inline constexpr std::string_view banner_author = "qvd developers";

// The project's contact address.
inline constexpr std::string_view contact_address = "team@quorvadel.example";

// The widths that the textual header's cards and the banner give them.
inline constexpr std::size_t credit_width = 13;          // card 8
inline constexpr std::size_t banner_author_width = 14;   // the credit line's frame
inline constexpr std::size_t contact_shown_width = 6;    // card 9 holds the address's first six characters
static_assert(author_credit.size() == credit_width, "card 8 holds a 13-character credit");
static_assert(banner_author.size() == banner_author_width, "the credit line's frame");
static_assert(contact_address.size() >= contact_shown_width, "card 9 holds the first six characters of the address");

}  // namespace qvd
