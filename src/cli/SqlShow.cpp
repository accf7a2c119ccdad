#include "kelvo/cli/SqlShow.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kelvo/cli/SqlOutput.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcMetadata.h"
#include "kelvo/platform/Format.h"

namespace kelvo {

namespace {

// Result columns read here, by their place in the catalogue answers.
namespace cols {
constexpr int32_t kTableName = 3;
constexpr int32_t kColumnName = 4, kTypeName = 6, kNullable = 11, kColumnDef = 13,
                  kDeclaredType = 25, kDomainName = 26, kComputedSource = 27,
                  kIdentityGeneration = 28;
constexpr int32_t kKeyColumn = 4, kKeySeq = 5, kKeyName = 6;
constexpr int32_t kPkTable = 3, kPkColumn = 4, kFkColumn = 8, kFkSeq = 9, kFkName = 12;
constexpr int32_t kProcedureName = 3, kProcedureSource = 9;
constexpr int32_t kParameterName = 4, kParameterKind = 5, kParameterTypeName = 7,
                  kParameterDeclaredType = 14;
constexpr int32_t kSequenceName = 3, kStartValue = 4, kIncrement = 5;
// COLUMN_TYPE of procedure columns.
constexpr int32_t kInput = 1, kReturnValue = 5;
constexpr int32_t kIndexTable = 3, kNonUnique = 4, kIndexName = 6, kIndexColumn = 9,
                  kAscOrDesc = 10;
} // namespace cols

// The text of a column, empty for NULL.
std::string Text(IKResultSet& rows, int32_t column) {
  std::string value = rows.GetString(column);
  return rows.WasNull() ? std::string() : value;
}

// A name padded as the server's tools pad it: to the longest name a server
// of today allows, and one blank.
std::string Padded(const std::string& name, size_t width = 31) {
  return name + std::string(std::max(width, DisplayWidth(name)) + 1 - DisplayWidth(name), ' ');
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names)
    text.append(text.empty() ? "" : ", ").append(name);
  return text;
}

// Names in the order of their place (KEY_SEQ and the like).
std::vector<std::string> InOrder(const std::map<int32_t, std::string>& byPlace) {
  std::vector<std::string> names;
  names.reserve(byPlace.size());
  for (const auto& [place, name] : byPlace)
    names.push_back(name);
  return names;
}

class TShow {
public:
  TShow(IKConnection& connection, std::ostream& out)
      : connection_(connection), metadata_(connection.GetMetadata()), out_(out) {
    // The schema may have changed since the last question.
    metadata_->ClearMetadataCache();
  }

  void Run(const TSqlCommand& command) {
    const std::string name =
        command.Text.empty() ? std::string() : metadata_->GetNameConvertor()->Unquote(command.Text);
    switch (command.Show) {
    case TSqlShowKind::Tables:
      return Names(metadata_->GetTables("", "", "", {"TABLE"}), cols::kTableName, "tables");
    case TSqlShowKind::Views:
      return Names(metadata_->GetTables("", "", "", {"VIEW"}), cols::kTableName, "views");
    case TSqlShowKind::Procedures:
      return Names(metadata_->GetProcedures("", "", ""), cols::kProcedureName, "procedures");
    case TSqlShowKind::Table:
      return Relation(name, {"TABLE", "SYSTEM TABLE"}, "table");
    case TSqlShowKind::View:
      return Relation(name, {"VIEW"}, "view");
    case TSqlShowKind::Procedure:
      return Procedure(name);
    case TSqlShowKind::Generators:
      return Generators("", "generators");
    case TSqlShowKind::Generator:
      return Generators(name, "generator");
    case TSqlShowKind::Indexes:
    case TSqlShowKind::Index:
      return Indexes(name);
    }
  }

private:
  // A pattern that matches name alone; every driver's metadata knows how
  // its patterns escape.
  std::string Exact(const std::string& name) {
    auto* framework = dynamic_cast<TKAbstractDatabaseMetadata*>(metadata_.get());
    return framework != nullptr ? framework->EscapeWildcards(name) : name;
  }

  void Names(const KPtr<IKResultSet>& rows, int32_t column, const char* what) {
    bool any = false;
    while (rows->Next()) {
      out_ << Text(*rows, column) << '\n';
      any = true;
    }
    rows->Close();
    if (!any) out_ << Format(MsgSqlShowNothing, what) << '\n';
  }

  void Relation(const std::string& name, const std::vector<std::string>& types, const char* what) {
    KPtr<IKResultSet> tables = metadata_->GetTables("", "", Exact(name), types);
    const bool exists = tables->Next();
    tables->Close();
    if (!exists) {
      out_ << Format(MsgSqlShowNoSuch, what, name) << '\n';
      return;
    }
    KPtr<IKResultSet> columns = metadata_->GetColumns("", "", Exact(name), "");
    while (columns->Next()) {
      out_ << Padded(Text(*columns, cols::kColumnName));
      if (const std::string computed = Text(*columns, cols::kComputedSource); !computed.empty()) {
        out_ << "Computed by: " << computed << '\n';
        continue;
      }
      if (const std::string domain = Text(*columns, cols::kDomainName); !domain.empty())
        out_ << '(' << domain << ") ";
      std::string type = Text(*columns, cols::kDeclaredType);
      if (type.empty()) type = Text(*columns, cols::kTypeName);
      out_ << type << (columns->GetInt(cols::kNullable) == 0 ? " Not Null" : " Nullable");
      // An identity's values come from its own sequence, whatever default
      // the catalogue shows for it.
      if (const std::string identity = Text(*columns, cols::kIdentityGeneration); !identity.empty())
        out_ << " generated " << (identity == "ALWAYS" ? "always" : "by default") << " as identity";
      else if (const std::string value = Text(*columns, cols::kColumnDef); !value.empty())
        out_ << " default " << value;
      out_ << '\n';
    }
    columns->Close();
    PrimaryKey(name);
    ForeignKeys(name);
  }

  void PrimaryKey(const std::string& table) {
    KPtr<IKResultSet> keys = metadata_->GetPrimaryKeys("", "", table);
    std::map<int32_t, std::string> columns;
    std::string constraint;
    while (keys->Next()) {
      columns[keys->GetInt(cols::kKeySeq)] = Text(*keys, cols::kKeyColumn);
      constraint = Text(*keys, cols::kKeyName);
    }
    keys->Close();
    if (columns.empty()) return;
    out_ << "CONSTRAINT " << constraint << ":\n  Primary key (" << Joined(InOrder(columns))
         << ")\n";
  }

  void ForeignKeys(const std::string& table) {
    struct TKey {
      std::string Table;
      std::map<int32_t, std::string> Columns, References;
    };
    std::map<std::string, TKey> keys;
    KPtr<IKResultSet> rows = metadata_->GetImportedKeys("", "", table);
    while (rows->Next()) {
      TKey& key = keys[Text(*rows, cols::kFkName)];
      key.Table = Text(*rows, cols::kPkTable);
      const int32_t place = rows->GetInt(cols::kFkSeq);
      key.Columns[place] = Text(*rows, cols::kFkColumn);
      key.References[place] = Text(*rows, cols::kPkColumn);
    }
    rows->Close();
    for (const auto& [name, key] : keys)
      out_ << "CONSTRAINT " << name << ":\n  Foreign key (" << Joined(InOrder(key.Columns))
           << ") References " << key.Table << " (" << Joined(InOrder(key.References)) << ")\n";
  }

  void Procedure(const std::string& name) {
    KPtr<IKResultSet> procedures = metadata_->GetProcedures("", "", Exact(name));
    if (!procedures->Next()) {
      procedures->Close();
      out_ << Format(MsgSqlShowNoSuch, "procedure", name) << '\n';
      return;
    }
    const std::string rule(77, '=');
    out_ << "Procedure text:\n"
         << rule << '\n'
         << Text(*procedures, cols::kProcedureSource) << '\n'
         << rule << '\n';
    procedures->Close();
    KPtr<IKResultSet> parameters = metadata_->GetProcedureColumns("", "", Exact(name), "");
    // Inputs first, as they are declared; a function's value last.
    std::vector<std::string> inputs, outputs;
    std::string returns;
    while (parameters->Next()) {
      std::string type = Text(*parameters, cols::kParameterDeclaredType);
      if (type.empty()) type = Text(*parameters, cols::kParameterTypeName);
      const int32_t kind = parameters->GetInt(cols::kParameterKind);
      if (kind == cols::kReturnValue) {
        returns = type;
        continue;
      }
      const bool input = kind == cols::kInput;
      (input ? inputs : outputs)
          .push_back(Padded(Text(*parameters, cols::kParameterName), 33) +
                     (input ? "INPUT " : "OUTPUT ") + type);
    }
    parameters->Close();
    if (!inputs.empty() || !outputs.empty()) out_ << "Parameters:\n";
    for (const auto* list : {&inputs, &outputs})
      for (const std::string& line : *list)
        out_ << line << '\n';
    if (!returns.empty()) out_ << "Returns: " << returns << '\n';
  }

  void Generators(const std::string& name, const char* what) {
    KPtr<IKResultSet> rows = metadata_->GetGenerators("", "", name.empty() ? "" : Exact(name));
    bool any = false;
    while (rows->Next()) {
      const std::string generator = Text(*rows, cols::kSequenceName);
      out_ << "Generator " << generator
           << ", current value: " << connection_.MakeSequence(generator, 0)->GetCurrentValue();
      const int64_t start = rows->GetLong(cols::kStartValue);
      if (!rows->WasNull())
        out_ << ", initial value: " << start << ", increment: " << rows->GetInt(cols::kIncrement);
      out_ << '\n';
      any = true;
    }
    rows->Close();
    if (any) return;
    if (name.empty())
      out_ << Format(MsgSqlShowNothing, what) << '\n';
    else
      out_ << Format(MsgSqlShowNoSuch, what, name) << '\n';
  }

  // The indexes of every table of the user's, of the table name, or the
  // index name.
  void Indexes(const std::string& name) {
    std::string table;
    if (!name.empty()) {
      KPtr<IKResultSet> tables = metadata_->GetTables("", "", Exact(name), {});
      if (tables->Next()) table = name;
      tables->Close();
    }
    std::set<std::string> systemTables;
    if (table.empty()) {
      KPtr<IKResultSet> tables = metadata_->GetTables("", "", "", {"SYSTEM TABLE"});
      while (tables->Next())
        systemTables.insert(Text(*tables, cols::kTableName));
      tables->Close();
    }
    struct TIndex {
      std::string Table;
      bool Unique = false;
      std::vector<std::string> Columns;
      std::vector<bool> Descending; // of each column
    };
    std::map<std::string, TIndex> indexes;
    KPtr<IKResultSet> rows = metadata_->GetIndexInfo("", "", table, false, false);
    while (rows->Next()) {
      const std::string index = Text(*rows, cols::kIndexName);
      const std::string owner = Text(*rows, cols::kIndexTable);
      if (systemTables.count(owner) > 0 || (table.empty() && !name.empty() && index != name))
        continue;
      TIndex& entry = indexes[index];
      entry.Table = owner;
      entry.Unique = !rows->GetBoolean(cols::kNonUnique);
      entry.Descending.push_back(Text(*rows, cols::kAscOrDesc) == "D");
      entry.Columns.push_back(Text(*rows, cols::kIndexColumn));
    }
    rows->Close();
    for (auto& [index, entry] : indexes) {
      // Descending as a whole, else each column that is (a server that
      // orders each column on its own).
      const bool descending = std::all_of(entry.Descending.begin(), entry.Descending.end(),
                                          [](bool down) { return down; });
      for (size_t i = 0; i < entry.Columns.size() && !descending; ++i)
        if (entry.Descending[i]) entry.Columns[i] += " DESC";
      out_ << index << (entry.Unique ? " UNIQUE" : "") << (descending ? " DESCENDING" : "")
           << " INDEX ON " << entry.Table << '(' << Joined(entry.Columns) << ")\n";
    }
    if (!indexes.empty()) return;
    if (name.empty())
      out_ << Format(MsgSqlShowNothing, "indexes") << '\n';
    else if (table.empty())
      out_ << Format(MsgSqlShowNoSuch, "index", name) << '\n';
  }

  IKConnection& connection_;
  KPtr<IKDatabaseMetadata> metadata_;
  std::ostream& out_;
};

} // namespace

void RunShow(const TSqlCommand& command, IKConnection& connection, std::ostream& out) {
  TShow(connection, out).Run(command);
  out.flush();
}

} // namespace kelvo
