#include "kelvo/sql/KSelectSchema.h"

#include <algorithm>

#include "kelvo/core/KMessages.h"
#include "kelvo/platform/Exceptions.h"

namespace kelvo {

namespace {

// With three entries, index 3 passes when endAllowed is set, for an insert at the end, and throws
// otherwise.
template <class T> void CheckIndex(const std::vector<T>& list, int index, bool endAllowed) {
  const int count = static_cast<int>(list.size());
  if (index < 0 || index > count || (index == count && !endAllowed))
    throw EInvalidOperation(MsgInternalError);
}

// The loops below dereference entries without a test, so a null is refused on entry.
template <class T> void CheckNotNull(const std::unique_ptr<T>& ref) {
  if (!ref) throw EInvalidOperation(MsgInternalError);
}

} // namespace

std::string TKTableRef::QualifiedName() const {
  std::string result;
  for (const std::string* part : {&Catalog, &Schema, &Table}) {
    if (part->empty()) continue;
    if (!result.empty()) result += '.';
    result += *part;
  }
  return result;
}

void TKSelectSchema::AppendFieldRef(std::unique_ptr<TKFieldRef> ref) {
  CheckNotNull(ref);
  fields_.push_back(std::move(ref));
}

void TKSelectSchema::InsertFieldRef(int index, std::unique_ptr<TKFieldRef> ref) {
  CheckNotNull(ref);
  CheckIndex(fields_, index, true);
  fields_.insert(fields_.begin() + index, std::move(ref));
}

// Compares addresses, not names, so equal references stay distinct. Later indices move down by
// one.
void TKSelectSchema::RemoveFieldRef(const TKFieldRef* ref) {
  auto it = std::find_if(fields_.begin(), fields_.end(),
                         [ref](const auto& field) { return field.get() == ref; });
  if (it != fields_.end()) fields_.erase(it);
}

void TKSelectSchema::AppendTableRef(std::unique_ptr<TKTableRef> ref) {
  CheckNotNull(ref);
  // Growth moves the pointers in the list but not the TKTableRef itself, so an OwnerTable stays
  // valid.
  tables_.push_back(std::move(ref));
}

TKFieldRef* TKSelectSchema::FieldRefAt(int index) const {
  CheckIndex(fields_, index, false);
  return fields_[static_cast<size_t>(index)].get();
}

TKTableRef* TKSelectSchema::TableRefAt(int index) const {
  CheckIndex(tables_, index, false);
  return tables_[static_cast<size_t>(index)].get();
}

void TKSelectSchema::UnquoteNames(const IKIdentifierConvertor& convertor) {
  auto unquote = [&convertor](std::string& name) {
    if (!name.empty()) name = convertor.Unquote(name);
  };
  for (auto& field : fields_)
    for (std::string* part :
         {&field->Catalog, &field->Schema, &field->Table, &field->Field, &field->Alias})
      unquote(*part);
  for (auto& table : tables_)
    for (std::string* part : {&table->Catalog, &table->Schema, &table->Table, &table->Alias})
      unquote(*part);
}

// Returns the field itself or, for an unqualified star, a copy per table, which means no entry at
// all when there are no tables.
std::vector<std::unique_ptr<TKFieldRef>>
TKSelectSchema::Link(std::unique_ptr<TKFieldRef> field) const {
  std::vector<std::unique_ptr<TKFieldRef>> result;
  if (!field->IsColumn) {
    result.push_back(std::move(field));
    return result;
  }
  // Stays null when the table is not found or the column has no qualifier; the field then keeps
  // its names and has no owner.
  TKTableRef* table = nullptr;
  if (!field->Schema.empty() && !field->Table.empty()) {
    table = TableByQualifiedName(field->Catalog, field->Schema, field->Table);
  } else if (!field->Table.empty()) {
    table = TableByShortName(field->Table);
  } else if (field->Field == "*") {
    for (const auto& each : tables_) {
      auto star = std::make_unique<TKFieldRef>(*field);
      star->Catalog = each->Catalog;
      star->Schema = each->Schema;
      star->Table = each->Table;
      star->OwnerTable = each.get();
      result.push_back(std::move(star));
    }
    return result;
  }
  // Replaces an alias with the real name: with FROM orders o, the Table of o.id becomes orders.
  if (table != nullptr) {
    field->Catalog = table->Catalog;
    field->Schema = table->Schema;
    field->Table = table->Table;
  }
  field->OwnerTable = table;
  result.push_back(std::move(field));
  return result;
}

void TKSelectSchema::ResolveReferences(const IKIdentifierConvertor* convertor) {
  if (convertor != nullptr) UnquoteNames(*convertor);
  std::vector<std::unique_ptr<TKFieldRef>> linked;
  // Link takes each field over and may return more or fewer, so the new list is built aside and
  // replaces the emptied one at the end.
  for (auto& field : fields_)
    for (auto& ref : Link(std::move(field)))
      linked.push_back(std::move(ref));
  fields_ = std::move(linked);
}

// The catalog is not compared. An exact schema match wins over a table written without a schema,
// even one that stands earlier.
TKTableRef* TKSelectSchema::TableByQualifiedName(const std::string&, const std::string& schema,
                                                 const std::string& table) const {
  for (const auto& each : tables_)
    if (each->Schema == schema && each->Table == table) return each.get();
  for (const auto& each : tables_)
    if (each->Schema.empty() && each->Table == table) return each.get();
  return nullptr;
}

// Aliases go first: in FROM a b, b a the name b means the first table.
TKTableRef* TKSelectSchema::TableByShortName(const std::string& table) const {
  // An empty name would match the first table without an alias.
  if (table.empty()) return nullptr;
  for (const auto& each : tables_)
    if (each->Alias == table) return each.get();
  for (const auto& each : tables_)
    if (each->Table == table) return each.get();
  return nullptr;
}

TKFieldRef* TKSelectSchema::FieldByShortName(const std::string& field) const {
  if (field.empty()) return nullptr;
  for (const auto& each : fields_)
    if (each->Alias == field) return each.get();
  for (const auto& each : fields_)
    if (each->Field == field) return each.get();
  return nullptr;
}

// Tries the column's own position, then alias, table-qualified name and bare name. In SELECT a.id,
// b.id both columns may be called id, and the position tells them apart.
TKFieldRef* TKSelectSchema::ClaimFieldForColumn(int columnIndex, const std::string& columnName) {
  if (columnName.empty()) return nullptr;
  auto firstUnclaimed = [this](auto matches) -> TKFieldRef* {
    for (const auto& each : fields_)
      if (!each->Claimed && matches(*each)) return each.get();
    return nullptr;
  };

  TKFieldRef* found = nullptr;
  // A star can stand for several columns and shift the positions, so the name must agree as well.
  // With the fields * and name, column 4 called name is out of range here and is found by the
  // searches below.
  if (columnIndex >= 1 && columnIndex <= FieldRefCount()) {
    TKFieldRef* atColumn = fields_[static_cast<size_t>(columnIndex - 1)].get();
    if (!atColumn->Claimed && (atColumn->Alias == columnName || atColumn->Field == columnName))
      found = atColumn;
  }
  if (found == nullptr)
    found = firstUnclaimed([&](const TKFieldRef& f) { return f.Alias == columnName; });
  if (found == nullptr)
    found = firstUnclaimed([&](const TKFieldRef& f) {
      return f.OwnerTable != nullptr && (f.OwnerTable->Alias + "." + f.Field == columnName ||
                                         f.OwnerTable->Table + "." + f.Field == columnName);
    });
  if (found == nullptr)
    found = firstUnclaimed([&](const TKFieldRef& f) { return f.Field == columnName; });
  if (found != nullptr) found->Claimed = true;
  return found;
}

} // namespace kelvo
