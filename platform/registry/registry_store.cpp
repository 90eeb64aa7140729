#include "platform/registry/registry_store.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/kernel/debug_log.h"

namespace hvp::registry {

namespace {
HVP_LOG_CATEGORY(g_log, "registry");
}  // namespace

LONG Win32FromSqlite(int rc) {
  const int primary = rc & 0xFF;
  if (primary != SQLITE_OK && primary != SQLITE_ROW && primary != SQLITE_DONE)
    HVP_LOG_DEBUG(g_log, "SQLite result %d: %s", rc, sqlite3_errstr(rc));
  switch (primary) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return ERROR_SUCCESS;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN:
      return ERROR_ACCESS_DENIED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_IOERR:
      return ERROR_REGISTRY_IO_FAILED;
    case SQLITE_CORRUPT:
      return ERROR_REGISTRY_CORRUPT;
    case SQLITE_TOOBIG:
      return ERROR_INVALID_PARAMETER;
    default:
      // A missing table or column: the file was altered behind the registry's back.
      return ERROR_BADDB;
  }
}

std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

std::string StorePath(const char* hvpRegistry, const char* xdgDataHome, const char* home) {
  if (hvpRegistry && *hvpRegistry) return hvpRegistry;
  std::string base;
  if (xdgDataHome && *xdgDataHome) {
    base = xdgDataHome;
  } else {
    base = home && *home ? home : "";
    base += "/.local/share";
  }
  return base + "/hvp/registry.db";
}

namespace {

// Statements held by live Statement objects: a cached statement is handed to one at a time. A
// plain array (a call holds a few at once): nothing on the heap, which a module's copy of this
// code would leave behind when it unloads.
std::mutex g_heldLock;
sqlite3_stmt* g_held[64];

bool IsHeldLocked(sqlite3_stmt* s) {
  for (sqlite3_stmt* h : g_held) {
    if (h == s) return true;
  }
  return false;
}

bool HoldLocked(sqlite3_stmt* s) {
  for (sqlite3_stmt*& h : g_held) {
    if (!h) {
      h = s;
      return true;
    }
  }
  return false;
}

// A prepared statement of the connection with that text that no Statement holds now, taken.
sqlite3_stmt* TakeCached(sqlite3* db, const char* sql) {
  std::lock_guard lock(g_heldLock);
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) {
    const char* text = sqlite3_sql(s);
    if (text && std::strcmp(text, sql) == 0 && !IsHeldLocked(s)) return HoldLocked(s) ? s : nullptr;
  }
  return nullptr;
}

}  // namespace

// Statements stay prepared on their connection and are reused by the next Statement of the same
// text: compiling the SQL cost more than running it, several times per call.
Statement::Statement(sqlite3* db, const char* sql) : m_stmt(TakeCached(db, sql)), m_prepareRc(SQLITE_OK) {
  if (m_stmt) return;
  m_prepareRc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr);
  if (m_stmt) {
    std::lock_guard lock(g_heldLock);
    m_cached = HoldLocked(m_stmt);
  }
}

Statement::~Statement() {
  if (!m_stmt) return;
  if (!m_cached) {
    // Not tracked (every slot taken): not reusable either.
    sqlite3_finalize(m_stmt);
    return;
  }
  sqlite3_reset(m_stmt);
  sqlite3_clear_bindings(m_stmt);
  std::lock_guard lock(g_heldLock);
  for (sqlite3_stmt*& h : g_held) {
    if (h == m_stmt) h = nullptr;
  }
}

int Execute(sqlite3* db, const char* sql) {
  Statement st(db, sql);
  if (st.prepared() != SQLITE_OK) return st.prepared();
  const int rc = st.Step();
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

void Statement::Bind(int index, int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }

void Statement::BindText(int index, std::string_view text) {
  sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Statement::BindBlob(int index, const void* data, size_t size) {
  // A null pointer would bind NULL; an empty value is a zero-length blob.
  if (size == 0) {
    sqlite3_bind_zeroblob(m_stmt, index, 0);
  } else {
    sqlite3_bind_blob64(m_stmt, index, data, size, SQLITE_TRANSIENT);
  }
}

int Statement::Step() { return m_stmt ? sqlite3_step(m_stmt) : m_prepareRc; }

int64_t Statement::Int64(int column) { return sqlite3_column_int64(m_stmt, column); }

std::string Statement::Text(int column) {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_blob(m_stmt, column));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)))
           : std::string();
}

std::string_view Statement::Blob(int column) {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_blob(m_stmt, column));
  return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)))
           : std::string_view();
}

Transaction::Transaction(sqlite3* db, bool write) : m_db(db) {
  const int rc = Execute(db, write ? "BEGIN IMMEDIATE" : "BEGIN");
  m_beginResult = Win32FromSqlite(rc);
  m_open = rc == SQLITE_OK;
}

Transaction::~Transaction() {
  if (m_open) Execute(m_db, "ROLLBACK");
}

LONG Transaction::Commit() {
  const int rc = Execute(m_db, "COMMIT");
  if (rc == SQLITE_OK) m_open = false;
  return Win32FromSqlite(rc);
}

namespace {

constexpr int kBusyTimeoutMs = 30000;

void MakeParentFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    // Existing folders fail with EEXIST; a real failure shows when the file is opened.
    mkdir(path.substr(0, slash).c_str(), 0700);
  }
}

std::string ImmutableUri(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '.' || c == '-' || c == '_' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri + "?immutable=1";
}

// Reads one integer pragma; returns the SQLite result.
int ReadPragma(sqlite3* db, const char* sql, int64_t* value) {
  Statement st(db, sql);
  if (st.prepared() != SQLITE_OK) return st.prepared();
  const int rc = st.Step();
  if (rc != SQLITE_ROW) return rc;
  *value = st.Int64(0);
  return SQLITE_OK;
}

// The schema marker and the number of schema objects; in one snapshot when the caller has no
// transaction open, since another process may be creating the schema meanwhile.
int ReadMarkers(sqlite3* db, int64_t* appId, int64_t* version, int64_t* objects) {
  int rc = ReadPragma(db, "PRAGMA application_id", appId);
  if (rc == SQLITE_OK) rc = ReadPragma(db, "PRAGMA user_version", version);
  if (rc == SQLITE_OK) rc = ReadPragma(db, "SELECT count(*) FROM sqlite_master", objects);
  return rc;
}

int ReadMarkersInSnapshot(sqlite3* db, int64_t* appId, int64_t* version, int64_t* objects) {
  int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return rc;
  rc = ReadMarkers(db, appId, version, objects);
  sqlite3_exec(db, rc == SQLITE_OK ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
  return rc;
}

}  // namespace

LONG Store::Open() {
  if (m_db) return ERROR_SUCCESS;
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* user = getpwuid(getuid());
    home = user ? user->pw_dir : nullptr;
  }
  const std::string path = StorePath(std::getenv("HVP_REGISTRY"), std::getenv("XDG_DATA_HOME"), home);
  MakeParentFolders(path);
  auto opened = [&](LONG result) {
    if (result == ERROR_SUCCESS)
      HVP_LOG_INFO(g_log, "opened %s%s", path.c_str(), m_readOnly ? " (read only)" : "");
    else
      HVP_LOG_WARNING(g_log, "cannot open %s: error %ld", path.c_str(), static_cast<long>(result));
    return result;
  };
  LONG result = OpenAt(path, false);
  if (result == ERROR_ACCESS_DENIED && access(path.c_str(), R_OK) == 0) {
    // The folder refuses the WAL side files: the store can only be read, and nobody else can
    // write it either, so reading it as an unchanging file is exact, unless its write-ahead log
    // still holds commits (a writer died before merging them, and the index of the log is
    // gone): those only a writer can merge, and the file alone would answer from older data.
    struct stat wal {};
    const std::string walPath = path + "-wal";
    if (stat(walPath.c_str(), &wal) == 0 && wal.st_size > 0) return opened(ERROR_CANTREAD);
    if (stat(walPath.c_str(), &wal) != 0 && errno != ENOENT) return opened(ERROR_CANTREAD);
    result = OpenAt(path, true);
  }
  return opened(result);
}

LONG Store::OpenAt(const std::string& path, bool immutable) {
  Close();
  const int flags = immutable ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI
                              : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  const std::string name = immutable ? ImmutableUri(path) : path;
  int rc = sqlite3_open_v2(name.c_str(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    Close();
    return Win32FromSqlite(rc);
  }
  sqlite3_extended_result_codes(m_db, 1);
  sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
  m_readOnly = immutable || sqlite3_db_readonly(m_db, "main") == 1;
  const LONG result = CheckSchema();
  if (result != ERROR_SUCCESS) Close();
  return result;
}

void Store::Close() {
  if (m_db) {
    // The cached statements go with their connection (no Statement holds one between calls).
    while (sqlite3_stmt* st = sqlite3_next_stmt(m_db, nullptr)) sqlite3_finalize(st);
    sqlite3_close_v2(m_db);
  }
  m_db = nullptr;
  m_readOnly = false;
}

LONG Store::CheckSchema() {
  int64_t appId = 0, version = 0, objects = 0;
  const int rc = ReadMarkersInSnapshot(m_db, &appId, &version, &objects);
  if (rc != SQLITE_OK) return (rc & 0xFF) == SQLITE_NOTADB ? ERROR_BADDB : Win32FromSqlite(rc);
  if (appId == kApplicationId && version == kSchemaVersion) {
    // A no-op when already in WAL mode; it mends a store whose creator could not switch it.
    // FULL: a committed write is on disk before the call returns, so it survives power loss.
    if (!m_readOnly) sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(m_db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    return ERROR_SUCCESS;
  }
  // Only a file with nothing in it becomes a store; anything else belongs to someone else.
  if (appId != 0 || version != 0 || objects != 0) return ERROR_BADDB;
  if (m_readOnly) return ERROR_ACCESS_DENIED;
  return CreateSchema();
}

LONG Store::CreateSchema() {
  Transaction txn(m_db, true);
  if (txn.begun() != ERROR_SUCCESS) return txn.begun();
  // Another process may have created it while this one waited for the write lock.
  int64_t appId = 0, version = 0, objects = 0;
  int rc = ReadMarkers(m_db, &appId, &version, &objects);
  if (rc != SQLITE_OK) return Win32FromSqlite(rc);
  if (appId == kApplicationId && version == kSchemaVersion) return txn.Commit();
  if (appId != 0 || version != 0 || objects != 0) return ERROR_BADDB;
  static const char kSchema[] =
      "CREATE TABLE keys("
      "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
      "  parent INTEGER NOT NULL,"
      "  name TEXT NOT NULL,"
      "  name_folded TEXT NOT NULL,"
      "  UNIQUE(parent, name_folded));"
      "CREATE TABLE \"values\"("
      "  key_id INTEGER NOT NULL,"
      "  name TEXT NOT NULL,"
      "  name_folded TEXT NOT NULL,"
      "  type INTEGER NOT NULL,"
      "  data BLOB NOT NULL,"
      "  ordinal INTEGER NOT NULL,"
      "  PRIMARY KEY(key_id, name_folded));"
      "CREATE INDEX values_by_ordinal ON \"values\"(key_id, ordinal);"
      "INSERT INTO keys(id, parent, name, name_folded) VALUES"
      "  (1, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE'),"
      "  (2, 0, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER'),"
      "  (3, 1, 'SOFTWARE', 'SOFTWARE'),"
      "  (4, 3, 'Classes', 'CLASSES');"
      "PRAGMA application_id = 1213616210;"
      "PRAGMA user_version = 1;";
  static_assert(kApplicationId == 1213616210 && kSchemaVersion == 1);
  rc = sqlite3_exec(m_db, kSchema, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Win32FromSqlite(rc);
  const LONG result = txn.Commit();
  if (result != ERROR_SUCCESS) return result;
  // Persistent in the file; when another process holds it open the mode stays as it is, which
  // is still correct, only less concurrent.
  sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(m_db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  return ERROR_SUCCESS;
}

}  // namespace hvp::registry
