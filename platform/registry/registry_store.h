// The registry's SQLite store: the process's one connection, opened at first use, with the schema
// check that refuses (and never writes) a file that is not a registry store.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/hresult.h"

namespace hvp::registry {

// Schema marker: PRAGMA application_id ('HVPR') and PRAGMA user_version.
inline constexpr int32_t kApplicationId = 0x48565052;
inline constexpr int32_t kSchemaVersion = 1;
// Fixed ids of the two root keys.
inline constexpr int64_t kLocalMachineId = 1;
inline constexpr int64_t kCurrentUserId = 2;

// The Win32 code a registry call returns for an SQLite result.
LONG Win32FromSqlite(int rc);

// Names compare through ASCII upper-casing, which is also the enumeration order.
std::string FoldName(std::string_view name);

// Path of the store: hvpRegistry when non-empty, else
// ${xdgDataHome:-home/.local/share}/hvp/registry.db.
std::string StorePath(const char* hvpRegistry, const char* xdgDataHome, const char* home);

class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // SQLITE_OK when prepared.
  int prepared() const { return m_prepareRc; }
  void Bind(int index, int64_t value);
  void BindText(int index, std::string_view text);
  void BindBlob(int index, const void* data, size_t size);
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step();
  // Ready to step again with new bindings.
  void Reset() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
  }
  int64_t Int64(int column);
  std::string Text(int column);
  std::string_view Blob(int column);

 private:
  sqlite3_stmt* m_stmt = nullptr;
  int m_prepareRc;
  bool m_cached = true;  // returned to the connection's cache when done
};

// Runs one statement without results (BEGIN, SAVEPOINT ...) through the statement cache; an SQLite
// result, SQLITE_OK on success.
int Execute(sqlite3* db, const char* sql);

// One transaction; rolled back unless committed.
class Transaction {
 public:
  Transaction(sqlite3* db, bool write);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  LONG begun() const { return m_beginResult; }
  LONG Commit();

 private:
  sqlite3* m_db;
  LONG m_beginResult;
  bool m_open = false;
};

// The process's connection. Callers serialise access (the registry's lock).
class Store {
 public:
  ~Store() { Close(); }
  // Opens and checks the store when not yet open: ERROR_SUCCESS, or why it cannot be used.
  LONG Open();
  void Close();
  sqlite3* db() const { return m_db; }
  // True when the file or its folder cannot be written: writes are refused.
  bool readOnly() const { return m_readOnly; }

 private:
  LONG OpenAt(const std::string& path, bool immutable);
  LONG CheckSchema();
  LONG CreateSchema();

  sqlite3* m_db = nullptr;
  bool m_readOnly = false;
};

}  // namespace hvp::registry
