// The tables and columns that a SELECT statement reads: field and table
// references, the select schema that holds them, and the identifier
// convertor interface that linking folds names through.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kelvo/core/KClasses.h"

namespace kelvo {

// Decides how identifiers are written in SQL text and how names read from
// SQL text are folded to the case the database stores. Implemented by the
// database metadata layer.
class IKIdentifierConvertor : public virtual IKUnknown {
public:
  // The identifier cannot be written bare.
  virtual bool NeedsQuoting(const std::string& value) const = 0;
  // The value starts with the quote character.
  virtual bool IsQuoted(const std::string& value) const = 0;
  // The value, wrapped in quotes when it needs quoting.
  virtual std::string Quote(const std::string& value) const = 0;
  // Strips quotes and folds the name to the stored case.
  virtual std::string Unquote(const std::string& value) const = 0;
};

// A table of the FROM clause.
struct TKTableRef {
  std::string Catalog;
  std::string Schema;
  std::string Table;
  std::string Alias;

  // Catalog, Schema and Table joined with ".", empty parts left out.
  std::string QualifiedName() const;
};

// An entry of the select list: a column, or an expression known only by its alias.
struct TKFieldRef {
  bool IsColumn = false;
  std::string Catalog;
  std::string Schema;
  std::string Table;
  std::string Field;
  std::string Alias;
  // The table the column was linked to; owned by the same schema.
  TKTableRef* OwnerTable = nullptr;
  // A result column has been matched to this reference.
  bool Claimed = false;
};

// The field and table references of one query. Indices are 0-based except
// the result column index of ClaimFieldForColumn. Returned references stay
// owned by the schema and live until removed or the schema goes.
class IKQuerySchema : public virtual IKUnknown {
public:
  virtual void AppendFieldRef(std::unique_ptr<TKFieldRef> ref) = 0;
  virtual void InsertFieldRef(int index, std::unique_ptr<TKFieldRef> ref) = 0;
  // Removes and frees the reference; nothing for a reference of another schema.
  virtual void RemoveFieldRef(const TKFieldRef* ref) = 0;
  virtual void AppendTableRef(std::unique_ptr<TKTableRef> ref) = 0;
  // Folds every name through the convertor (when given) and links each column
  // to its table; an unqualified "*" becomes one "*" per table.
  virtual void ResolveReferences(const IKIdentifierConvertor* convertor) = 0;
  virtual TKTableRef* TableByQualifiedName(const std::string& catalog, const std::string& schema,
                                           const std::string& table) const = 0;
  virtual TKTableRef* TableByShortName(const std::string& table) const = 0;
  virtual TKFieldRef* FieldByShortName(const std::string& field) const = 0;
  // The reference that result column columnIndex (1-based) named columnName
  // comes from; each reference serves one column.
  virtual TKFieldRef* ClaimFieldForColumn(int columnIndex, const std::string& columnName) = 0;
  virtual int FieldRefCount() const = 0;
  virtual int TableRefCount() const = 0;
  virtual TKFieldRef* FieldRefAt(int index) const = 0;
  virtual TKTableRef* TableRefAt(int index) const = 0;
};

class TKSelectSchema : public TKAbstractObject, public virtual IKQuerySchema {
public:
  void AppendFieldRef(std::unique_ptr<TKFieldRef> ref) override;
  void InsertFieldRef(int index, std::unique_ptr<TKFieldRef> ref) override;
  void RemoveFieldRef(const TKFieldRef* ref) override;
  void AppendTableRef(std::unique_ptr<TKTableRef> ref) override;
  void ResolveReferences(const IKIdentifierConvertor* convertor) override;
  TKTableRef* TableByQualifiedName(const std::string& catalog, const std::string& schema,
                                   const std::string& table) const override;
  TKTableRef* TableByShortName(const std::string& table) const override;
  TKFieldRef* FieldByShortName(const std::string& field) const override;
  TKFieldRef* ClaimFieldForColumn(int columnIndex, const std::string& columnName) override;
  int FieldRefCount() const override { return static_cast<int>(fields_.size()); }
  int TableRefCount() const override { return static_cast<int>(tables_.size()); }
  TKFieldRef* FieldRefAt(int index) const override;
  TKTableRef* TableRefAt(int index) const override;

private:
  void UnquoteNames(const IKIdentifierConvertor& convertor);
  // The references that field stands for once linked.
  std::vector<std::unique_ptr<TKFieldRef>> Link(std::unique_ptr<TKFieldRef> field) const;

  std::vector<std::unique_ptr<TKFieldRef>> fields_;
  std::vector<std::unique_ptr<TKTableRef>> tables_;
};

} // namespace kelvo
