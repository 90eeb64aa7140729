// The Reg* calls: handle table, access checks, and one transaction per call over the store.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/kernel/never_destroyed.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "platform/registry/registry_test_support.h"

namespace {

using namespace hvp::registry;

constexpr REGSAM kMaximumAllowed = 0x02000000;
constexpr REGSAM kGenericAll = 0x10000000;
constexpr REGSAM kGenericExecute = 0x20000000;
constexpr REGSAM kGenericWrite = 0x40000000;
constexpr REGSAM kGenericRead = 0x80000000;
// Any of these lets a handle delete what lies below it.
constexpr REGSAM kDeleteRights = DELETE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

struct OpenKey {
  int64_t id;
  REGSAM access;
};

// What a handle names: a key id, or the classes root, which is looked up (and made) on use.
struct Target {
  int64_t id = 0;
  REGSAM access = 0;
  bool classesRoot = false;
};

struct Registry {
  std::mutex lock;
  Store store;
  std::unordered_map<uintptr_t, OpenKey> handles;
  uintptr_t nextHandle = 0x1000;
};

// Never destroyed: a call from another object's destructor at exit must still find it.
Registry& Reg() {
  static NeverDestroyed<Registry> registry;
  return registry.get();
}

// Closing checkpoints the write-ahead log, so a finished process leaves one plain file. A static
// object, not atexit: its destructor belongs to the binary that holds this copy, so it runs when a
// module that links the registry unloads (atexit, resolved from a sanitizer runtime, would wait
// for the process to end and call into the unloaded module). The module's handles go with it,
// so their table gives back its heap then.
struct StoreCloser {
  ~StoreCloser() {
    Registry& r = Reg();
    std::lock_guard guard(r.lock);
    r.store.Close();
    if (HvpLinkedIntoModule()) std::unordered_map<uintptr_t, OpenKey>().swap(r.handles);
  }
};

LONG OpenStore() {
  Registry& r = Reg();
  const LONG result = r.store.Open();
  if (result == ERROR_SUCCESS) {
    // Built at the first open: destroyed before anything built earlier, as atexit would order it.
    static StoreCloser closer;
  }
  return result;
}

REGSAM NormalizeAccess(REGSAM sam) {
  REGSAM access = sam & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
  if (access & (kMaximumAllowed | kGenericAll)) access |= KEY_ALL_ACCESS;
  if (access & kGenericRead) access |= KEY_READ;
  if (access & kGenericWrite) access |= KEY_WRITE;
  if (access & kGenericExecute) access |= KEY_EXECUTE;
  return access;
}

LONG LookupHandle(HKEY key, Target* target) {
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT) {
    target->id = key == HKEY_LOCAL_MACHINE  ? kLocalMachineId
                 : key == HKEY_CURRENT_USER ? kCurrentUserId
                                            : 0;
    target->classesRoot = key == HKEY_CLASSES_ROOT;
    target->access = KEY_ALL_ACCESS;
    return ERROR_SUCCESS;
  }
  auto it = Reg().handles.find(reinterpret_cast<uintptr_t>(key));
  if (it == Reg().handles.end()) return ERROR_INVALID_HANDLE;
  target->id = it->second.id;
  target->access = it->second.access;
  return ERROR_SUCCESS;
}

HKEY NewHandle(int64_t id, REGSAM access) {
  Registry& r = Reg();
  const uintptr_t value = r.nextHandle;
  r.nextHandle += 8;
  r.handles.emplace(value, OpenKey{id, access});
  return reinterpret_cast<HKEY>(value);
}

LONG StepResult(int rc) { return Win32FromSqlite(rc); }

LONG SplitPath(LPCSTR subKey, std::vector<std::string_view>* parts) {
  parts->clear();
  if (!subKey || !*subKey) return ERROR_SUCCESS;
  std::string_view path(subKey);
  if (path.back() == '\\') path.remove_suffix(1);
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('\\', start);
    const std::string_view part = path.substr(start, slash == std::string_view::npos
                                                         ? std::string_view::npos
                                                         : slash - start);
    if (part.empty()) return ERROR_BAD_PATHNAME;
    parts->push_back(part);
    if (slash == std::string_view::npos) return ERROR_SUCCESS;
    start = slash + 1;
  }
}

LONG FindChild(sqlite3* db, int64_t parent, std::string_view name, int64_t* child) {
  Statement st(db, "SELECT id FROM keys WHERE parent = ?1 AND name_folded = ?2");
  if (st.prepared() != SQLITE_OK) return StepResult(st.prepared());
  st.Bind(1, parent);
  st.BindText(2, FoldName(name));
  const int rc = st.Step();
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return StepResult(rc);
  *child = st.Int64(0);
  return ERROR_SUCCESS;
}

LONG InsertChild(sqlite3* db, int64_t parent, std::string_view name, int64_t* child) {
  Statement st(db, "INSERT INTO keys(parent, name, name_folded) VALUES (?1, ?2, ?3)");
  if (st.prepared() != SQLITE_OK) return StepResult(st.prepared());
  st.Bind(1, parent);
  st.BindText(2, name);
  st.BindText(3, FoldName(name));
  const int rc = st.Step();
  if (rc != SQLITE_DONE) return StepResult(rc);
  *child = sqlite3_last_insert_rowid(db);
  return ERROR_SUCCESS;
}

// Follows parts from key `from`; creates missing levels when `create`.
LONG Walk(sqlite3* db, int64_t from, const std::vector<std::string_view>& parts, bool create,
          int64_t* id, bool* created) {
  int64_t current = from;
  for (std::string_view part : parts) {
    int64_t next = 0;
    LONG result = FindChild(db, current, part, &next);
    if (result == ERROR_FILE_NOT_FOUND && create) {
      result = InsertChild(db, current, part, &next);
      if (result == ERROR_SUCCESS && created) *created = true;
    }
    if (result != ERROR_SUCCESS) return result;
    current = next;
  }
  *id = current;
  return ERROR_SUCCESS;
}

LONG KeyExists(sqlite3* db, int64_t id) {
  Statement st(db, "SELECT 1 FROM keys WHERE id = ?1");
  if (st.prepared() != SQLITE_OK) return StepResult(st.prepared());
  st.Bind(1, id);
  const int rc = st.Step();
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
  return rc == SQLITE_ROW ? ERROR_SUCCESS : StepResult(rc);
}

// The key id behind a target, inside the call's transaction.
LONG Resolve(sqlite3* db, const Target& target, bool create, int64_t* id) {
  if (target.classesRoot) {
    static const std::vector<std::string_view> kClasses{"SOFTWARE", "Classes"};
    return Walk(db, kLocalMachineId, kClasses, create, id, nullptr);
  }
  *id = target.id;
  return KeyExists(db, target.id);
}

// Runs body(db, keyId) in one transaction on the key behind `key`, after the access check.
template <class Body>
LONG WithKey(HKEY key, REGSAM needed, bool write, Body&& body) {
  Registry& r = Reg();
  std::lock_guard guard(r.lock);
  Target target;
  LONG result = LookupHandle(key, &target);
  if (result != ERROR_SUCCESS) return result;
  if ((target.access & needed) != needed) return ERROR_ACCESS_DENIED;
  result = OpenStore();
  if (result != ERROR_SUCCESS) return result;
  if (write && r.store.readOnly()) return ERROR_ACCESS_DENIED;
  sqlite3* db = r.store.db();
  Transaction txn(db, write);
  if (txn.begun() != ERROR_SUCCESS) return txn.begun();
  int64_t id = 0;
  result = Resolve(db, target, write, &id);
  if (result != ERROR_SUCCESS) return result;
  result = body(db, id);
  if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) return result;
  const LONG committed = txn.Commit();
  return committed != ERROR_SUCCESS ? committed : result;
}

std::string_view ValueName(LPCSTR name) { return name ? std::string_view(name) : ""; }

// Copies a name into a caller's char buffer of *cch chars; *cch becomes its length.
LONG CopyName(const std::string& name, LPSTR buffer, LPDWORD cch) {
  const size_t needed = name.size() + 1;
  if (needed > *cch) {
    *cch = static_cast<DWORD>(name.size());
    return ERROR_MORE_DATA;
  }
  std::memcpy(buffer, name.data(), name.size());
  buffer[name.size()] = '\0';
  *cch = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Copies value data as RegQueryValueExA does: size only, short buffer, or the bytes.
LONG CopyData(std::string_view data, LPBYTE buffer, LPDWORD cb) {
  const DWORD size = static_cast<DWORD>(data.size());
  if (!cb) return ERROR_SUCCESS;
  if (buffer) {
    if (*cb < size) {
      *cb = size;
      return ERROR_MORE_DATA;
    }
    if (size) std::memcpy(buffer, data.data(), size);
  }
  *cb = size;
  return ERROR_SUCCESS;
}

void ClearClassAndTime(LPSTR cls, LPDWORD cchClass, PFILETIME lastWrite) {
  if (cchClass) {
    if (cls && *cchClass > 0) cls[0] = '\0';
    *cchClass = 0;
  }
  if (lastWrite) *lastWrite = FILETIME{0, 0};
}

LONG DeleteKeyRow(sqlite3* db, int64_t id) {
  Statement values(db, "DELETE FROM \"values\" WHERE key_id = ?1");
  Statement keys(db, "DELETE FROM keys WHERE id = ?1");
  if (values.prepared() != SQLITE_OK) return StepResult(values.prepared());
  if (keys.prepared() != SQLITE_OK) return StepResult(keys.prepared());
  values.Bind(1, id);
  keys.Bind(1, id);
  int rc = values.Step();
  if (rc == SQLITE_DONE) rc = keys.Step();
  return rc == SQLITE_DONE ? ERROR_SUCCESS : StepResult(rc);
}

// Ids of every key below `id`, parents before children.
LONG Descendants(sqlite3* db, int64_t id, std::vector<int64_t>* out) {
  Statement st(db,
               "WITH RECURSIVE tree(id, depth) AS ("
               "  SELECT id, 1 FROM keys WHERE parent = ?1"
               "  UNION ALL SELECT k.id, t.depth + 1 FROM keys k JOIN tree t ON k.parent = t.id)"
               "SELECT id FROM tree ORDER BY depth");
  if (st.prepared() != SQLITE_OK) return StepResult(st.prepared());
  st.Bind(1, id);
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) out->push_back(st.Int64(0));
  return rc == SQLITE_DONE ? ERROR_SUCCESS : StepResult(rc);
}

LONG ResolveSubKey(sqlite3* db, int64_t base, LPCSTR subKey, int64_t* id) {
  std::vector<std::string_view> parts;
  const LONG result = SplitPath(subKey, &parts);
  if (result != ERROR_SUCCESS) return result;
  return Walk(db, base, parts, false, id, nullptr);
}

bool IsRootKey(int64_t id) { return id == kLocalMachineId || id == kCurrentUserId; }

}  // namespace

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*Reserved*/, LPSTR /*lpClass*/,
                     DWORD dwOptions, REGSAM samDesired,
                     const SECURITY_ATTRIBUTES* /*lpSecurityAttributes*/, PHKEY phkResult,
                     LPDWORD lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  if (dwOptions & REG_OPTION_VOLATILE) return ERROR_INVALID_PARAMETER;
  std::vector<std::string_view> parts;
  LONG result = SplitPath(lpSubKey, &parts);
  if (result != ERROR_SUCCESS) return result;

  Registry& r = Reg();
  std::lock_guard guard(r.lock);
  Target target;
  result = LookupHandle(hKey, &target);
  if (result != ERROR_SUCCESS) return result;
  result = OpenStore();
  if (result != ERROR_SUCCESS) return result;
  // Without the right to create (or a writable store) an existing key is still opened.
  const bool canCreate = !r.store.readOnly() && (target.access & KEY_CREATE_SUB_KEY);
  sqlite3* db = r.store.db();
  Transaction txn(db, canCreate);
  if (txn.begun() != ERROR_SUCCESS) return txn.begun();
  int64_t id = 0;
  bool created = false;
  result = Resolve(db, target, canCreate, &id);
  if (result == ERROR_SUCCESS) result = Walk(db, id, parts, canCreate, &id, &created);
  if (result == ERROR_FILE_NOT_FOUND && !canCreate) result = ERROR_ACCESS_DENIED;
  if (result != ERROR_SUCCESS) return result;
  result = txn.Commit();
  if (result != ERROR_SUCCESS) return result;
  *phkResult = NewHandle(id, NormalizeAccess(samDesired));
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired,
                   PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  int64_t id = 0;
  const LONG result = WithKey(hKey, 0, false, [&](sqlite3* db, int64_t base) {
    return ResolveSubKey(db, base, lpSubKey, &id);
  });
  if (result != ERROR_SUCCESS) return result;
  std::lock_guard guard(Reg().lock);
  *phkResult = NewHandle(id, NormalizeAccess(samDesired));
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) {
  if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER || hKey == HKEY_CLASSES_ROOT) {
    return ERROR_SUCCESS;
  }
  Registry& r = Reg();
  std::lock_guard guard(r.lock);
  return r.handles.erase(reinterpret_cast<uintptr_t>(hKey)) ? ERROR_SUCCESS
                                                             : ERROR_INVALID_HANDLE;
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD /*Reserved*/, DWORD dwType,
                    const BYTE* lpData, DWORD cbData) {
  if (!lpData && cbData) return ERROR_NOACCESS;
  const std::string_view name = ValueName(lpValueName);
  return WithKey(hKey, KEY_SET_VALUE, true, [&](sqlite3* db, int64_t id) -> LONG {
    Statement update(db,
                     "UPDATE \"values\" SET type = ?3, data = ?4"
                     " WHERE key_id = ?1 AND name_folded = ?2");
    if (update.prepared() != SQLITE_OK) return StepResult(update.prepared());
    update.Bind(1, id);
    update.BindText(2, FoldName(name));
    update.Bind(3, dwType);
    update.BindBlob(4, lpData, cbData);
    int rc = update.Step();
    if (rc != SQLITE_DONE) return StepResult(rc);
    if (sqlite3_changes(db) > 0) return ERROR_SUCCESS;
    Statement insert(db,
                     "INSERT INTO \"values\"(key_id, name, name_folded, type, data, ordinal)"
                     " SELECT ?1, ?2, ?3, ?4, ?5, COALESCE(MAX(ordinal), 0) + 1"
                     " FROM \"values\" WHERE key_id = ?1");
    if (insert.prepared() != SQLITE_OK) return StepResult(insert.prepared());
    insert.Bind(1, id);
    insert.BindText(2, name);
    insert.BindText(3, FoldName(name));
    insert.Bind(4, dwType);
    insert.BindBlob(5, lpData, cbData);
    rc = insert.Step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : StepResult(rc);
  });
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData) {
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  const std::string_view name = ValueName(lpValueName);
  return WithKey(hKey, KEY_QUERY_VALUE, false, [&](sqlite3* db, int64_t id) -> LONG {
    Statement st(db, "SELECT type, data FROM \"values\" WHERE key_id = ?1 AND name_folded = ?2");
    if (st.prepared() != SQLITE_OK) return StepResult(st.prepared());
    st.Bind(1, id);
    st.BindText(2, FoldName(name));
    const int rc = st.Step();
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW) return StepResult(rc);
    if (lpType) *lpType = static_cast<DWORD>(st.Int64(0));
    return CopyData(st.Blob(1), lpData, lpcbData);
  });
}

LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  const std::string_view name = ValueName(lpValueName);
  return WithKey(hKey, KEY_SET_VALUE, true, [&](sqlite3* db, int64_t id) -> LONG {
    Statement st(db, "DELETE FROM \"values\" WHERE key_id = ?1 AND name_folded = ?2");
    if (st.prepared() != SQLITE_OK) return StepResult(st.prepared());
    st.Bind(1, id);
    st.BindText(2, FoldName(name));
    const int rc = st.Step();
    if (rc != SQLITE_DONE) return StepResult(rc);
    return sqlite3_changes(db) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  Target target;
  {
    std::lock_guard guard(Reg().lock);
    const LONG result = LookupHandle(hKey, &target);
    if (result != ERROR_SUCCESS) return result;
  }
  return WithKey(hKey, 0, true, [&](sqlite3* db, int64_t base) -> LONG {
    if (!(target.access & kDeleteRights)) return ERROR_ACCESS_DENIED;
    int64_t id = 0;
    const LONG result = ResolveSubKey(db, base, lpSubKey, &id);
    if (result != ERROR_SUCCESS) return result;
    if (IsRootKey(id)) return ERROR_ACCESS_DENIED;
    Statement child(db, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
    if (child.prepared() != SQLITE_OK) return StepResult(child.prepared());
    child.Bind(1, id);
    const int rc = child.Step();
    if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED;
    if (rc != SQLITE_DONE) return StepResult(rc);
    return DeleteKeyRow(db, id);
  });
}

LONG RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
  Target target;
  {
    std::lock_guard guard(Reg().lock);
    const LONG result = LookupHandle(hKey, &target);
    if (result != ERROR_SUCCESS) return result;
  }
  return WithKey(hKey, 0, true, [&](sqlite3* db, int64_t base) -> LONG {
    if (!(target.access & kDeleteRights)) return ERROR_ACCESS_DENIED;
    int64_t id = 0;
    LONG result = ResolveSubKey(db, base, lpSubKey, &id);
    if (result != ERROR_SUCCESS) return result;
    const bool keepTop = !lpSubKey || !*lpSubKey;
    if (IsRootKey(id) && !keepTop) return ERROR_ACCESS_DENIED;
    std::vector<int64_t> doomed;
    result = Descendants(db, id, &doomed);
    if (result != ERROR_SUCCESS) return result;
    for (int64_t key : doomed) {
      result = DeleteKeyRow(db, key);
      if (result != ERROR_SUCCESS) return result;
    }
    if (!keepTop) return DeleteKeyRow(db, id);
    Statement values(db, "DELETE FROM \"values\" WHERE key_id = ?1");
    if (values.prepared() != SQLITE_OK) return StepResult(values.prepared());
    values.Bind(1, id);
    const int rc = values.Step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : StepResult(rc);
  });
}

LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName,
                   LPDWORD lpReserved, LPSTR lpClass, LPDWORD lpcchClass,
                   PFILETIME lpftLastWriteTime) {
  if (!lpName || !lpcchName || lpReserved) return ERROR_INVALID_PARAMETER;
  return WithKey(hKey, KEY_ENUMERATE_SUB_KEYS, false, [&](sqlite3* db, int64_t id) -> LONG {
    Statement st(db,
                 "SELECT name FROM keys WHERE parent = ?1 ORDER BY name_folded, id"
                 " LIMIT 1 OFFSET ?2");
    if (st.prepared() != SQLITE_OK) return StepResult(st.prepared());
    st.Bind(1, id);
    st.Bind(2, dwIndex);
    const int rc = st.Step();
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return StepResult(rc);
    const LONG result = CopyName(st.Text(0), lpName, lpcchName);
    if (result == ERROR_SUCCESS) ClearClassAndTime(lpClass, lpcchClass, lpftLastWriteTime);
    return result;
  });
}

LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                   LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData)) {
    return ERROR_INVALID_PARAMETER;
  }
  return WithKey(hKey, KEY_QUERY_VALUE, false, [&](sqlite3* db, int64_t id) -> LONG {
    Statement st(db,
                 "SELECT name, type, data FROM \"values\" WHERE key_id = ?1 ORDER BY ordinal"
                 " LIMIT 1 OFFSET ?2");
    if (st.prepared() != SQLITE_OK) return StepResult(st.prepared());
    st.Bind(1, id);
    st.Bind(2, dwIndex);
    const int rc = st.Step();
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return StepResult(rc);
    const LONG result = CopyName(st.Text(0), lpValueName, lpcchValueName);
    if (result != ERROR_SUCCESS) return result;
    if (lpType) *lpType = static_cast<DWORD>(st.Int64(1));
    return CopyData(st.Blob(2), lpData, lpcbData);
  });
}

LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                      LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                      LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                      LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
  if (lpReserved) return ERROR_INVALID_PARAMETER;
  return WithKey(hKey, KEY_QUERY_VALUE, false, [&](sqlite3* db, int64_t id) -> LONG {
    Statement keys(db,
                   "SELECT count(*), COALESCE(max(length(CAST(name AS BLOB))), 0)"
                   " FROM keys WHERE parent = ?1");
    Statement values(db,
                     "SELECT count(*), COALESCE(max(length(CAST(name AS BLOB))), 0),"
                     " COALESCE(max(length(data)), 0) FROM \"values\" WHERE key_id = ?1");
    if (keys.prepared() != SQLITE_OK) return StepResult(keys.prepared());
    if (values.prepared() != SQLITE_OK) return StepResult(values.prepared());
    keys.Bind(1, id);
    values.Bind(1, id);
    int rc = keys.Step();
    if (rc != SQLITE_ROW) return StepResult(rc);
    rc = values.Step();
    if (rc != SQLITE_ROW) return StepResult(rc);
    if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(keys.Int64(0));
    if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = static_cast<DWORD>(keys.Int64(1));
    if (lpcValues) *lpcValues = static_cast<DWORD>(values.Int64(0));
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = static_cast<DWORD>(values.Int64(1));
    if (lpcbMaxValueLen) *lpcbMaxValueLen = static_cast<DWORD>(values.Int64(2));
    if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
    ClearClassAndTime(lpClass, lpcchClass, lpftLastWriteTime);
    return ERROR_SUCCESS;
  });
}

void HvpRegistryReset() {
  Registry& r = Reg();
  std::lock_guard guard(r.lock);
  r.store.Close();
  r.handles.clear();
}

std::string HvpRegistryPathFor(const char* hvpRegistry, const char* xdgDataHome,
                               const char* home) {
  return StorePath(hvpRegistry, xdgDataHome, home);
}
