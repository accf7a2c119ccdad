// Field lists and sort orders, fuzzed: hostile lists either name
// fields or raise the dataset errors; the default key list of any set of
// field names parses back into exactly its fields; a sort order
// written from fields and directions parses back into them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fuzz/KFuzzGenerator.h"
#include "kelvo/component/KAbstractRODataset.h"
#include "kelvo/component/KDatasetUtils.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/platform/DbFieldTypes.h"

namespace kelvo {
namespace {

using fuzz::Printable;
using fuzz::TFuzzGenerator;

// Only the ASCII letters A to Z change. The bytes of a UTF-8 letter stay as they are, so accented
// letters that differ in case still count as different.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Fields made up by the test on a closed dataset, which is shared between
// inputs (a dataset is costly to build); they leave it with this set.
class TFieldSet {
public:
  explicit TFieldSet(TKAbstractRODataset& dataset) : dataset_(dataset) {}
  // The set owns its fields and takes them off a dataset shared with later inputs, so exactly one
  // set may answer for each field.
  TFieldSet(const TFieldSet&) = delete;
  TFieldSet& operator=(const TFieldSet&) = delete;
  // Destroys the fields one at a time, last added first. The dataset must still be alive here,
  // which is why the tests declare it before the set.
  ~TFieldSet() {
    while (!fields_.empty())
      fields_.pop_back();
  }

  // Makes a field of a random type, attaches it to the dataset and keeps ownership. The returned
  // pointer is borrowed and ends with the set.
  TField* Add(TFuzzGenerator& gen, const std::string& name) {
    std::unique_ptr<TField> field;
    switch (gen.Below(6)) {
    case 0:
      field = std::make_unique<TStringField>(nullptr);
      break;
    case 1:
      field = std::make_unique<TBlobField>(nullptr);
      break;
    case 2:
      field = std::make_unique<TMemoField>(nullptr);
      break;
    case 3:
      field = std::make_unique<TFloatField>(nullptr);
      break;
    // Takes both 4 and 5, so integer fields come up twice as often as each other type.
    default:
      field = std::make_unique<TIntegerField>(nullptr);
    }
    field->SetFieldName(name);
    field->SetDataSet(&dataset_);
    // A few fields are calculated instead of data, so that the parsers' allData flag has cases
    // where it must be false.
    if (gen.Chance(15)) field->SetFieldKind(fkCalculated);
    // The move leaves the local pointer null, so the result has to be read back from the vector.
    fields_.push_back(std::move(field));
    return fields_.back().get();
  }
  TKAbstractRODataset& DataSet() { return dataset_; }

private:
  TKAbstractRODataset& dataset_;
  std::vector<std::unique_ptr<TField>> fields_;
};

std::string Names(const std::vector<TField*>& fields) {
  std::string names;
  for (const TField* field : fields) {
    if (!names.empty()) names += '|';
    names += Printable(field->FieldName());
  }
  return names;
}

// Works out independently what the parsers should report in allData. An empty list gives true.
bool AllData(const std::vector<TField*>& fields) {
  for (const TField* field : fields)
    if (field->FieldKind() != fkData) return false;
  return true;
}

// Field names of every awkward kind: blanks, separators, quotes, keywords,
// digits first, symbols and UTF-8 letters.
std::string FieldName(TFuzzGenerator& gen) {
  static const std::vector<std::string> awkward = {"NULL",
                                                   "and",
                                                   "Asc",
                                                   "DESC",
                                                   "1",
                                                   "2x",
                                                   "a b",
                                                   "a-b",
                                                   "a,b",
                                                   "a;b",
                                                   "x\"y",
                                                   "it's",
                                                   "`q`",
                                                   "a.b",
                                                   "$x",
                                                   "_",
                                                   "\xC3\xA9t\xC3\xA9",
                                                   "/*c*/",
                                                   "//",
                                                   "a=b",
                                                   "(x)",
                                                   "[y]",
                                                   " lead"};
  // The other names are random text of at least one character. An empty name would break the
  // joining in Names and could not be written as a list entry.
  if (gen.Chance(30)) return gen.Pick(awkward);
  return gen.RandomText("abcXYZ_$019 -,;\"'`./*=()\xC3\xA9", 1, 8);
}

TEST(FieldListFuzzTest, DefaultKeyListParsesBackIntoItsFields) {
  TFuzzGenerator gen(31337);
  TKAbstractRODataset dataset;
  for (int i = 0; i < fuzz::Iterations; ++i) {
    // A new set for each input: its fields leave the dataset at the end of the round, so the next
    // round starts without them.
    TFieldSet set(dataset);
    std::vector<std::string> used;
    std::vector<TField*> keys;
    // Counts attempts, not fields. A duplicate uses up its attempt, but the first name can't be
    // one, so the dataset gets at least one field.
    for (int n = gen.Between(1, 5); n > 0; --n) {
      std::string name = FieldName(gen);
      bool duplicate = false;
      // Names that differ only in ASCII case, such as "abc" and "ABC", count as the same. With
      // both present, an entry in a list could mean either field.
      for (const std::string& other : used)
        duplicate = duplicate || Lower(other) == Lower(name);
      if (duplicate) continue;
      used.push_back(name);
      TField* field = set.Add(gen, name);
      const TFieldType type = field->DataType();
      // The expected keys, in the order of creation: data fields that are neither blob nor memo.
      // The list may end up empty, and the key list must then parse into no fields.
      if (field->FieldKind() == fkData && type != ftBlob && type != ftMemo) keys.push_back(field);
    }
    const std::string list = DefaultKeyFieldList(set.DataSet().Fields());
    // Checked in a lambda: the input is printed only when a check fails.
    const auto check = [&] {
      // Starts as false, so the check for true below passes only if the parser has set it.
      bool allData = false;
      std::vector<TField*> parsed;
      try {
        parsed = ParseFieldList(set.DataSet(), list, allData);
      } catch (const std::exception& e) {
        FAIL() << "the key list does not parse: " << e.what();
      }
      ASSERT_EQ(Names(parsed), Names(keys));
      // Calculated fields were kept out of the keys, so the flag must be true, even for an empty
      // list.
      ASSERT_TRUE(allData);
    };
    // A fatal failure inside the lambda only leaves the lambda. This macro passes it on and ends
    // the test at the first bad input.
    ASSERT_NO_FATAL_FAILURE(check()) << Printable(list);
  }
}

// A field as a sort order may name it: by position, plainly, or quoted.
std::string WriteField(TFuzzGenerator& gen, const TDataSet& dataSet, int position) {
  const std::string& name = dataSet.Fields()[position]->FieldName();
  // Forms 0 and 1 write the position, 2 to 5 the plain name if it can stand unquoted, 6 and 7
  // double quotes, 8 and 9 single quotes. A name like "a b" drawn with form 4 falls through to
  // double quotes.
  const int form = gen.Below(10);
  // Positions count from zero, as in Fields(): "0" is the first field.
  if (form < 2) return std::to_string(position);
  bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
  // Stricter than the first-character test: a digit anywhere, '$' or a UTF-8 byte also forces
  // quotes, so "a1" is written quoted.
  for (char c : name)
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_');
  // A bare keyword would be read as a word of the syntax, and "asc" or "desc" as a direction. The
  // comparison ignores case, so a field called "NULL" gets quotes.
  for (const char* word :
       {"and", "or", "not", "xor", "like", "is", "null", "true", "false", "asc", "desc"})
    plain = plain && Lower(name) != word;
  if (plain && form < 6) return name;
  const char quote = form < 8 ? '"' : '\'';
  std::string text(1, quote);
  // A quote of the kind in use is doubled. The name x"y becomes "x""y" in double quotes, but stays
  // 'x"y' in single ones.
  for (char c : name) {
    text += c;
    if (c == quote) text += c;
  }
  return text + quote;
}

TEST(FieldListFuzzTest, WrittenSortSpecsParseBackIntoFieldsAndDirections) {
  TFuzzGenerator gen(4242);
  TKAbstractRODataset dataset;
  for (int i = 0; i < fuzz::Iterations; ++i) {
    TFieldSet set(dataset);
    std::vector<std::string> used;
    for (int n = gen.Between(1, 6); n > 0; --n) {
      std::string name = FieldName(gen);
      bool duplicate = false;
      for (const std::string& other : used)
        duplicate = duplicate || Lower(other) == Lower(name);
      if (duplicate) continue;
      used.push_back(name);
      set.Add(gen, name);
    }
    const int count = set.DataSet().FieldCount();
    // With no entries drawn below, the order is empty or a lone blank, and both must parse into no
    // fields.
    std::string order = gen.Chance(20) ? " " : "";
    std::vector<TField*> expectedFields;
    std::vector<bool> expectedAscending;
    for (int n = gen.Between(0, 5); n > 0; --n) {
      // Tests the expected fields and not the text, because the text may already hold the leading
      // blank.
      if (!expectedFields.empty()) order += gen.Pick({",", ";", " , ", ";\t"});
      // The count is at least one, so there is a position to draw. The same field may come up
      // again, and the parser must then keep both entries.
      const int position = gen.Below(count);
      order += WriteField(gen, set.DataSet(), position);
      expectedFields.push_back(set.DataSet().Fields()[position]);
      // An entry without a direction word means ascending. The value is overwritten below if a
      // word is added.
      expectedAscending.push_back(true);
      // 0 writes no direction, 1 "asc" and 2 "DESC". The lower-casing below therefore only matters
      // for "DESC".
      const int direction = gen.Below(3);
      if (direction > 0) {
        std::string word = direction == 1 ? "asc" : "DESC";
        if (gen.Chance(50)) word = Lower(word);
        // At least one blank or tab goes before the word, or it would run into a plain name or a
        // position.
        order += gen.Pick({" ", "  ", "\t"}) + word;
        expectedAscending.back() = direction == 1;
      }
    }
    // Checked in a lambda: the input is printed only when a check fails.
    const auto check = [&] {
      std::vector<TField*> fields;
      std::vector<bool> ascending;
      bool allData = false;
      try {
        ParseSortSpec(set.DataSet(), order, fields, ascending, allData);
      } catch (const std::exception& e) {
        FAIL() << "the sort order does not parse: " << e.what();
      }
      ASSERT_EQ(Names(fields), Names(expectedFields));
      ASSERT_EQ(ascending, expectedAscending);
      // Unlike the key list, a sort order may name calculated fields, so the flag is compared with
      // a value worked out from the expected fields.
      ASSERT_EQ(allData, AllData(expectedFields));
    };
    ASSERT_NO_FATAL_FAILURE(check()) << Printable(order);
  }
}

TEST(FieldListFuzzTest, HostileListsNameFieldsOrRaiseTheDatasetErrors) {
  TFuzzGenerator gen(777);
  TKAbstractRODataset dataset;
  // One set serves the whole run, because here only the list text changes.
  TFieldSet set(dataset);
  for (const char* name : {"ID", "FIRST NAME", "PHOTO", "NULL", "TOTAL", "\xC3\xA9t\xC3\xA9"})
    set.Add(gen, name);
  // Positions follow the order of the names above: "0, 2" means ID and PHOTO, and the closing 4
  // means TOTAL.
  const std::vector<std::string> seeds = {"ID",
                                          "id; \"FIRST NAME\"",
                                          "0, 2",
                                          "'NULL',TOTAL",
                                          "ID desc, \"FIRST NAME\" ASC; TOTAL",
                                          "\xC3\xA9t\xC3\xA9 DESC;4"};
  // Holds the last valid position, 5, next to numbers that are no position, such as -1 and one too
  // large for 32 bits. The NUL entry is built by length, since a "\0" literal would give an empty
  // string.
  const std::vector<std::string> dictionary = {",",
                                               ";",
                                               "\"",
                                               "'",
                                               "`",
                                               " ",
                                               "ASC",
                                               "DESC",
                                               "5",
                                               "-1",
                                               "0",
                                               "1.5",
                                               "/*",
                                               "//",
                                               "\n",
                                               "AND",
                                               "ID",
                                               "99999999999",
                                               std::string(1, '\0')};
  int parsed = 0;
  for (int i = 0; i < fuzz::Iterations; ++i) {
    const std::string text = gen.Hostile(seeds, dictionary);
    bool allData = false;
    try {
      const std::vector<TField*> fields = ParseFieldList(set.DataSet(), text, allData);
      // Counted as soon as the field list is accepted, even if the sort parser then raises an
      // error for the same text.
      ++parsed;
      ASSERT_EQ(allData, AllData(fields)) << Printable(text);
      std::vector<TField*> sortFields;
      std::vector<bool> ascending;
      // Reached only by texts that already parsed as a field list. The flag still holds the
      // earlier result, so the parser must set it anew.
      ParseSortSpec(set.DataSet(), text, sortFields, ascending, allData);
      ASSERT_EQ(sortFields.size(), ascending.size()) << Printable(text);
      ASSERT_EQ(allData, AllData(sortFields)) << Printable(text);
    } catch (const EDatabaseError&) {
      // An unknown name, or a symbol that names no field.
    } catch (const std::exception& e) {
      FAIL() << "unexpected error " << e.what() << " for " << Printable(text);
    }
  }
  // Guards against a test that passes because nearly every text is refused: with 1000 iterations,
  // more than 100 lists must parse.
  EXPECT_GT(parsed, fuzz::Iterations / 10);
}

} // namespace
} // namespace kelvo
