// PostgreSQL's text form of the benchmark's values, read and written by hand,
// for the paths that get or give text (libpq by hand, libpqxx).
#pragma once

#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "BenchTable.h"

namespace kelvo::bench {

// An integer's text, all of it.
inline int64_t PgInteger(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    throw std::runtime_error("not an integer: " + std::string(text));
  return value;
}

inline double PgDouble(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    throw std::runtime_error("not a number: " + std::string(text));
  return value;
}

// A NUMERIC(9,2)'s text ("-123.45", "7.50") as cents.
inline int64_t PgCents(std::string_view text) {
  const size_t point = text.find('.');
  if (point == std::string_view::npos || text.size() - point != 3)
    throw std::runtime_error("not a NUMERIC(9,2): " + std::string(text));
  const bool negative = !text.empty() && text[0] == '-';
  const int64_t whole = PgInteger(text.substr(0, point));
  const int64_t cents = PgInteger(text.substr(point + 1));
  return whole * 100 + (negative ? -cents : cents);
}

// Days since 1970-01-01 of a civil date (Howard Hinnant's algorithm).
inline int64_t PgDaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// A TIMESTAMP's text without fractions ("2026-01-01 00:00:01") as seconds
// since 1970-01-01 00:00, no time zone.
inline int64_t PgStampSeconds(std::string_view text) {
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':')
    throw std::runtime_error("not a TIMESTAMP: " + std::string(text));
  const int64_t days = PgDaysFromCivil(PgInteger(text.substr(0, 4)), PgInteger(text.substr(5, 2)),
                                       PgInteger(text.substr(8, 2)));
  return ((days * 24 + PgInteger(text.substr(11, 2))) * 60 + PgInteger(text.substr(14, 2))) * 60 +
         PgInteger(text.substr(17, 2));
}

// The values of one generated row as the parameters' texts: ID, NAME,
// AMOUNT, RATIO, STAMP, OPT (OPT's text is not used when it is NULL).
struct TPgRowTexts {
  std::string Texts[6];

  void Set(const TBenchRow& row) {
    Texts[0] = std::to_string(row.Id);
    Texts[1] = row.Name;
    const int64_t cents = row.AmountCents;
    Texts[2] = std::to_string(cents / 100) + '.' + static_cast<char>('0' + cents % 100 / 10) +
               static_cast<char>('0' + cents % 10);
    char ratio[32];
    Texts[3].assign(ratio, std::to_chars(ratio, ratio + sizeof ratio, row.Ratio).ptr);
    Texts[4] = StampText(row.StampSeconds);
    Texts[5] = row.OptionIsNull ? std::string() : std::to_string(row.Option);
  }

private:
  static std::string StampText(int64_t seconds) {
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Civil date from days since 1970 (the inverse of PgDaysFromCivil).
    days += 719468;
    const int64_t era = days / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2);
    char text[20];
    const auto two = [&](char* at, int64_t value) {
      at[0] = static_cast<char>('0' + value / 10);
      at[1] = static_cast<char>('0' + value % 10);
    };
    two(text, year / 100);
    two(text + 2, year % 100);
    text[4] = '-';
    two(text + 5, month);
    text[7] = '-';
    two(text + 8, day);
    text[10] = ' ';
    two(text + 11, rest / 3600);
    rest %= 3600;
    text[13] = ':';
    two(text + 14, rest / 60);
    text[16] = ':';
    two(text + 17, rest % 60);
    return std::string(text, 19);
  }
};

} // namespace kelvo::bench
