// A schema that looks like a real application's (a small shop: customers,
// products, orders and their lines, an audit log), for tests that must meet
// what real databases hold: domains, NOT NULL and CHECK constraints, COMPUTED
// BY columns, ARRAY columns, triggers that change other tables, a view over a
// join, a selectable and an executable procedure, exceptions and generators,
// and columns of BOOLEAN, NUMERIC(18,4), TIMESTAMP, text BLOB and UTF8
// VARCHAR. Create the database with "DEFAULT CHARACTER SET UTF8".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelvo/dbc/KDbcIntfs.h"

namespace kelvo {

class TKTestDatabase;

// Creates the schema and its rows in the connection's database and commits.
void CreateShopSchema(IKConnection& connection);
// The same through a connection of its own.
void CreateShopSchema(const TKTestDatabase& database);

// The tables and views of the shop schema, in the order they were created.
const std::vector<std::string>& ShopTables();
const std::vector<std::string>& ShopViews();

// Stores values, every element in the slice order of the client (the last
// dimension running fastest), into the INTEGER array column of the row whose
// integer key column equals key, through the client's array calls (SQL has no
// array literal), in the connection's transaction.
void StoreIntegerArray(IKConnection& connection, const std::string& table,
                       const std::string& column, const std::string& keyColumn, int64_t key,
                       const std::vector<int32_t>& values);
// The elements of that one-dimensional column in that row (empty for NULL or
// no such row).
std::vector<int32_t> LoadIntegerArray(IKConnection& connection, const std::string& table,
                                      const std::string& column, const std::string& keyColumn,
                                      int64_t key);

} // namespace kelvo
