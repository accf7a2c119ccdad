// A small deterministic input generator for the fuzz tests: random picks and
// texts from a fixed-seed std::mt19937, and hostile inputs made by mutating
// valid seeds (bit flips, inserted and deleted bytes, repeated and spliced
// pieces, dictionary words) or by plain random bytes. The same seed gives the
// same inputs on every machine, so a failure names the input that caused it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::fuzz {

// Inputs per fuzz test.
constexpr int Iterations = 100000;

// Printable form of an input for failure messages: control and non-ASCII
// bytes as \xHH.
inline std::string Printable(std::string_view text) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string result;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      result += c;
    } else {
      result += "\\x";
      result += Hex[byte >> 4];
      result += Hex[byte & 0x0F];
    }
  }
  return result;
}

class TFuzzGenerator {
public:
  explicit TFuzzGenerator(uint32_t seed) : engine_(seed) {}

  // 0 <= result < n (n > 0).
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine_); }
  // from <= result <= to.
  int Between(int from, int to) { return std::uniform_int_distribution<int>(from, to)(engine_); }
  // True with the given chance in percent.
  bool Chance(int percent) { return Below(100) < percent; }

  template <class T> const T& Pick(const std::vector<T>& items) {
    return items[static_cast<size_t>(Below(static_cast<int>(items.size())))];
  }

  // One of a few words given in place, without building a container.
  template <size_t N> const char* Pick(const char* const (&items)[N]) {
    return items[static_cast<size_t>(Below(static_cast<int>(N)))];
  }

  char Byte() { return static_cast<char>(Below(256)); }

  // maxLength bytes at most, any values.
  std::string RandomBytes(int maxLength) {
    std::string text(static_cast<size_t>(Between(0, maxLength)), '\0');
    for (char& c : text)
      c = Byte();
    return text;
  }

  // minLength to maxLength characters drawn from alphabet.
  std::string RandomText(std::string_view alphabet, int minLength, int maxLength) {
    std::string text(static_cast<size_t>(Between(minLength, maxLength)), '\0');
    for (char& c : text)
      c = alphabet[static_cast<size_t>(Below(static_cast<int>(alphabet.size())))];
    return text;
  }

  // One to four mutations of text; dictionary words (the target's own
  // delimiters and keywords) are inserted or written over the text.
  std::string Mutate(std::string text, const std::vector<std::string>& dictionary) {
    for (int n = Between(1, 4); n > 0; --n)
      MutateOnce(text, dictionary);
    return text;
  }

  // A hostile input: mostly a mutated seed, sometimes two seeds spliced, and
  // now and then random bytes or random dictionary words.
  std::string Hostile(const std::vector<std::string>& seeds,
                      const std::vector<std::string>& dictionary, int maxRandomLength = 64) {
    const int kind = Below(100);
    if (kind < 70) return Mutate(Pick(seeds), dictionary);
    if (kind < 80) {
      const std::string& a = Pick(seeds);
      const std::string& b = Pick(seeds);
      return Mutate(a.substr(0, Cut(a)) + b.substr(Cut(b)), dictionary);
    }
    if (kind < 90 && !dictionary.empty()) {
      std::string text;
      for (int n = Between(1, 8); n > 0; --n)
        text += Pick(dictionary);
      return text;
    }
    return RandomBytes(maxRandomLength);
  }

private:
  size_t Cut(const std::string& text) { return static_cast<size_t>(Between(0, int(text.size()))); }

  void MutateOnce(std::string& text, const std::vector<std::string>& dictionary) {
    const size_t at = Cut(text);
    switch (Below(8)) {
    case 0: // flip one bit
      if (!text.empty()) text[at % text.size()] ^= static_cast<char>(1 << Below(8));
      break;
    case 1: // replace one byte
      if (!text.empty()) text[at % text.size()] = Byte();
      break;
    case 2: // insert one byte
      text.insert(at, 1, Byte());
      break;
    case 3: { // delete a piece
      const size_t length = static_cast<size_t>(Between(1, 8));
      text.erase(at, length);
      break;
    }
    case 4: { // repeat a piece
      const std::string piece = text.substr(at, static_cast<size_t>(Between(1, 16)));
      text.insert(Cut(text), piece);
      break;
    }
    case 5: // cut the end off
      text.resize(at);
      break;
    default: // a dictionary word, inserted or written over the text
      if (dictionary.empty()) break;
      const std::string& word = Pick(dictionary);
      if (Chance(50))
        text.insert(at, word);
      else
        text.replace(at, word.size(), word);
    }
  }

  std::mt19937 engine_;
};

} // namespace kelvo::fuzz
