// The Reg* calls: handle table, access checks, and one transaction per call over the store, or
// the calls of a registry transaction in one SQLite transaction on a connection of its own.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/kernel/handle_closer.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/never_destroyed.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "platform/registry/registry_test_support.h"

namespace {

using namespace hvp::registry;

// Windows' generic access bits, which NormalizeAccess turns into KEY_* rights before a handle is
// made.
constexpr REGSAM kMaximumAllowed = 0x02000000;
constexpr REGSAM kGenericAll = 0x10000000;
constexpr REGSAM kGenericExecute = 0x20000000;
constexpr REGSAM kGenericWrite = 0x40000000;
constexpr REGSAM kGenericRead = 0x80000000;
// Any of these lets a handle delete what lies below it.
constexpr REGSAM kDeleteRights = DELETE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// One SQLite connection and the lock that serialises its use. The process's own connection
// serves calls outside transactions; each transaction has one of its own, so that its open
// SQLite transaction holds only its calls.
struct Connection {
  // RunCall holds this from opening the store to the end of the call, so two threads never mix
  // their statements in one SQLite transaction.
  std::mutex lock;
  Store store;
  // For a transaction: its SQLite transaction is open, and whether it has taken the write lock.
  bool begun = false;
  // Cleared when the transaction is committed, rolled back or closed, and never set again; RunCall
  // then answers ERROR_TRANSACTION_NOT_ACTIVE. It stays true for the process's own connection.
  bool active = true;
};

// Where the previous enumeration call of a handle stopped, so that the next index continues from
// there instead of counting from the start.
struct Cursor {
  // False until an enumeration call has found an item; the next call then counts from the start
  // with OFFSET.
  bool valid = false;
  // Compared with the id resolved in the call, so that a position in one key is not used in
  // another.
  int64_t keyId = 0;
  DWORD index = 0;
  int64_t ordinal = 0;      // values: the ordinal of the item at index
  std::string folded;       // subkeys: the folded name of the item at index
  uint64_t generation = 0;  // the store's state the cursor belongs to
};

// One entry of the handle table. It holds the key's row id and not its path, so each call has to
// check that the row still exists (see Resolve).
struct OpenKey {
  int64_t id;
  REGSAM access;
  std::shared_ptr<Connection> txn;  // null outside a transaction
  // Two separate positions, so that a caller who alternates between values and subkeys on one
  // handle keeps its place in both.
  Cursor values;
  Cursor keys;
};

// What a handle names: a key id, or the classes root, which is looked up (and made) on use.
struct Target {
  // Stays 0 for the classes root, whose real id Walk finds anew in each call.
  int64_t id = 0;
  REGSAM access = 0;
  bool classesRoot = false;
  // A counted reference: the connection outlives the call even when another thread closes the
  // transaction's handle meanwhile.
  std::shared_ptr<Connection> txn;
};

// The table lock and a connection's lock are never held together: each function here lets go of
// one before it takes the other. Keep it so, or an order between them becomes necessary to avoid a
// deadlock.
struct Registry {
  std::mutex lock;  // the handle and transaction tables
  Connection main;
  std::unordered_map<uintptr_t, OpenKey> handles;
  std::unordered_map<uintptr_t, std::shared_ptr<Connection>> transactions;
  // Handles go 0x1000, 0x1008, 0x1010 and so on and are not reused, so a closed handle is simply
  // missing from the table and cannot name a key opened later. Transaction handles work the same
  // way in steps of 4.
  uintptr_t nextHandle = 0x1000;
  uintptr_t nextTransaction = 0x7f000004;
};

// Every write call made by this process on any connection; with the store's data version it
// tells whether a cursor still describes the key it walks.
std::atomic<uint64_t> g_writes{0};

// Never destroyed: a call from another object's destructor at exit must still find it.
Registry& Reg() {
  static NeverDestroyed<Registry> registry;
  return registry.get();
}

// Closing checkpoints the write-ahead log, so a finished process leaves one plain file. A static
// object of the platform library, which stays loaded until the process ends; the handle tables
// live as long (a handle stays valid until closed, whichever module opened it).
struct StoreCloser {
  ~StoreCloser() {
    Registry& r = Reg();
    std::lock_guard guard(r.main.lock);
    r.main.store.Close();
  }
};

// Runs at the start of each call under the connection's lock, so Store::Open must accept a store
// that is already open. The closer is built once, at the first success, whichever connection that
// was.
LONG OpenStore(Store& store) {
  const LONG result = store.Open();
  if (result == ERROR_SUCCESS) {
    // Built at the first open: destroyed before anything built earlier, as atexit would order it.
    static StoreCloser closer;
  }
  return result;
}

// Adds the specific rights that a generic bit stands for and drops the WOW64 view bits, since the
// store has one view. The generic bit itself stays but no check tests it: 0x80000000 becomes
// 0x80020019, of which 0x20019 is KEY_READ. A request of 0 stays 0, and that handle fails each
// call that needs a right.
REGSAM NormalizeAccess(REGSAM sam) {
  REGSAM access = sam & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
  if (access & (kMaximumAllowed | kGenericAll)) access |= KEY_ALL_ACCESS;
  if (access & kGenericRead) access |= KEY_READ;
  if (access & kGenericWrite) access |= KEY_WRITE;
  if (access & kGenericExecute) access |= KEY_EXECUTE;
  return access;
}

// These three are never in the handle table: they need no closing, carry every right and keep no
// cursor.
bool IsPredefined(HKEY key) {
  return key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_CLASSES_ROOT;
}

// Under the table lock.
LONG LookupHandleLocked(HKEY key, Target* target) {
  if (IsPredefined(key)) {
    // The 0 for the classes root is a placeholder; Resolve looks at classesRoot first and does not
    // read the id then.
    target->id = key == HKEY_LOCAL_MACHINE  ? kLocalMachineId
                 : key == HKEY_CURRENT_USER ? kCurrentUserId
                                            : 0;
    target->classesRoot = key == HKEY_CLASSES_ROOT;
    target->access = KEY_ALL_ACCESS;
    return ERROR_SUCCESS;
  }
  // The fields are copied out so that the table lock can be dropped before the store is touched;
  // the entry may be erased while the call runs.
  auto it = Reg().handles.find(reinterpret_cast<uintptr_t>(key));
  if (it == Reg().handles.end()) return ERROR_INVALID_HANDLE;
  target->id = it->second.id;
  target->access = it->second.access;
  target->txn = it->second.txn;
  return ERROR_SUCCESS;
}

// The key behind a handle and, for the transacted calls, the transaction named by hTransaction
// (which takes the place of the handle's own).
LONG LookupHandle(HKEY key, Target* target, HANDLE transaction = nullptr, bool transacted = false) {
  Registry& r = Reg();
  std::lock_guard guard(r.lock);
  const LONG result = LookupHandleLocked(key, target);
  if (result != ERROR_SUCCESS || !transacted) return result;
  // The key handle may come from outside the transaction: its id and rights are kept and just the
  // connection is exchanged. Without transacted, a handle that belongs to no transaction leaves
  // txn null, which means the process's own connection.
  auto it = r.transactions.find(reinterpret_cast<uintptr_t>(transaction));
  if (it == r.transactions.end()) return ERROR_INVALID_HANDLE;
  target->txn = it->second;
  return ERROR_SUCCESS;
}

// The transaction is passed on from the handle the key was reached through, so that everything
// opened below a transacted handle stays in the same transaction. Both cursors start invalid.
HKEY NewHandle(int64_t id, REGSAM access, std::shared_ptr<Connection> txn) {
  Registry& r = Reg();
  std::lock_guard guard(r.lock);
  const uintptr_t value = r.nextHandle;
  r.nextHandle += 8;
  r.handles.emplace(value, OpenKey{id, access, std::move(txn), {}, {}});
  return reinterpret_cast<HKEY>(value);
}

LONG StepResult(int rc) { return Win32FromSqlite(rc); }

// Characters as Windows counts them: UTF-16 units of the UTF-8 name.
size_t NameChars(std::string_view name) {
  size_t units = 0;
  for (unsigned char c : name) {
    // Continuation bytes (10xxxxxx) are skipped, so each character counts once at its lead byte. A
    // lead byte from 0xF0 up starts a four-byte character, which UTF-16 writes as a surrogate
    // pair, hence the second unit: C3 A9 counts 1, F0 9F 98 80 counts 2.
    if ((c & 0xC0) != 0x80) ++units;
    if (c >= 0xF0) ++units;
  }
  return units;
}

// Cuts a path into its levels. The parts are views into subKey, so the caller's string must stay
// in place while they are used. A null or empty path gives no parts, which Walk takes as the
// starting key itself.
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
    if (NameChars(part) > kMaxKeyNameChars) return ERROR_INVALID_PARAMETER;
    parts->push_back(part);
    // Limits the path alone; Walk adds the depth of the starting key before it creates anything.
    if (parts->size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
    if (slash == std::string_view::npos) return ERROR_SUCCESS;
    start = slash + 1;
  }
}

// Looks for the folded name, so Software and SOFTWARE find the same row. ERROR_FILE_NOT_FOUND is
// kept apart from the store's own failures because Walk takes it as the signal to create the
// level.
LONG FindChild(sqlite3* db, int64_t parent, std::string_view name, int64_t* child) {
  Statement st(db, "SELECT id FROM keys WHERE parent = ?1 AND name_folded = ?2");
  if (st.prepared() != SQLITE_OK) return StepResult(st.prepared());
  st.Bind(1, parent);
  st.BindText(2, FoldName(name));
  const int rc = st.Step();
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return StepResult(rc);
  *child = st.Int64(0);
  // A key that is its own child can only be damage.
  if (*child == parent) return ERROR_REGISTRY_CORRUPT;
  return ERROR_SUCCESS;
}

// Keeps the spelling as given beside the folded form that lookups use. The caller has already
// found the name absent in the same transaction. Reading the new id from the connection is right
// only because its lock keeps other threads from inserting in between.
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

// Levels of key `id` below its root; a chain of parents longer than any key may have, or one
// that meets itself, is damage.
LONG KeyDepth(sqlite3* db, int64_t id, size_t* depth) {
  Statement st(db, "SELECT parent FROM keys WHERE id = ?1");
  if (st.prepared() != SQLITE_OK) return StepResult(st.prepared());
  *depth = 0;
  // Climbs from parent to parent until one of the two roots. A root gives 0, and
  // HKEY_LOCAL_MACHINE\SOFTWARE\Classes gives 2. The depth limit also ends the loop on a cycle, at
  // the 513th step.
  for (int64_t current = id; current != kLocalMachineId && current != kCurrentUserId;) {
    if (++*depth > kMaxKeyDepth) return ERROR_REGISTRY_CORRUPT;
    // SQLite refuses to bind parameters of a statement that has been stepped and not reset.
    st.Reset();
    st.Bind(1, current);
    const int rc = st.Step();
    // The key, or one of its ancestors, has no row any more.
    if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
    if (rc != SQLITE_ROW) return StepResult(rc);
    const int64_t parent = st.Int64(0);
    if (parent == current) return ERROR_REGISTRY_CORRUPT;
    current = parent;
  }
  return ERROR_SUCCESS;
}

// Follows parts from key `from`; creates missing levels when `create`.
LONG Walk(sqlite3* db, int64_t from, const std::vector<std::string_view>& parts, bool create,
          int64_t* id, bool* created) {
  // With no parts the result is the starting key. When a later level fails, the levels inserted
  // before it do not last: RunCall does not commit them, or goes back to its savepoint. created is
  // set but never cleared here, so the caller starts it at false.
  int64_t current = from;
  bool depthChecked = false;
  for (std::string_view part : parts) {
    int64_t next = 0;
    LONG result = FindChild(db, current, part, &next);
    if (result == ERROR_FILE_NOT_FOUND && create) {
      // One check serves the whole path, because the starting key and the number of parts do not
      // change: from a key at depth 510, three parts would reach 513 and are refused, though the
      // first two may exist already. Plain opens skip this climb.
      if (!depthChecked) {
        // Only a key about to be made can take the tree past its depth limit.
        size_t depth = 0;
        result = KeyDepth(db, from, &depth);
        if (result != ERROR_SUCCESS) return result;
        if (depth + parts.size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
        depthChecked = true;
      }
      result = InsertChild(db, current, part, &next);
      if (result == ERROR_SUCCESS && created) *created = true;
    }
    if (result != ERROR_SUCCESS) return result;
    current = next;
  }
  *id = current;
  return ERROR_SUCCESS;
}

// A handle's id can outlive its row, since another handle or process may have deleted the key;
// this turns that into ERROR_KEY_DELETED.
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
  // RunCall passes its write flag as create, so a write through HKEY_CLASSES_ROOT makes the two
  // levels when they are missing, while a read then gives ERROR_FILE_NOT_FOUND.
  if (target.classesRoot) {
    static const std::vector<std::string_view> kClasses{"SOFTWARE", "Classes"};
    return Walk(db, kLocalMachineId, kClasses, create, id, nullptr);
  }
  *id = target.id;
  return KeyExists(db, target.id);
}

int Exec(sqlite3* db, const char* sql) { return Execute(db, sql); }

// The state of the store as this connection sees it, for cursors; inside a transaction.
uint64_t Generation(sqlite3* db) {
  // The process's write count fills the high half and SQLite's data version the low half, so a
  // change in either gives another number: 3 writes and version 5 make 0x300000005. It is read
  // inside the transaction so that it belongs to the same state as the rows.
  unsigned int version = 0;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &version);
  return (g_writes.load() << 32) ^ version;
}

// Runs body(db, keyId) on the key behind `target`, after the access check: one transaction of its
// own, or, for a transacted target, one savepoint of the transaction (a failed call leaves the
// transaction as it was before the call).
template <class Body>
LONG RunCall(const Target& target, REGSAM needed, bool write, Body&& body) {
  // needed must be present in full. Callers that accept any one of several rights pass 0 and check
  // for themselves in body. A refusal here comes before the store is opened.
  if ((target.access & needed) != needed) return ERROR_ACCESS_DENIED;
  Connection& c = target.txn ? *target.txn : Reg().main;
  std::lock_guard guard(c.lock);
  if (!c.active) return ERROR_TRANSACTION_NOT_ACTIVE;
  LONG result = OpenStore(c.store);
  if (result != ERROR_SUCCESS) return result;
  // Answered before any SQL runs, so that callers see the registry's own code for a store that
  // cannot be written.
  if (write && c.store.readOnly()) return ERROR_ACCESS_DENIED;
  sqlite3* db = c.store.db();
  // Counted before the write and even if the call fails later. That costs an enumeration at most
  // one count from the start, whereas a write left uncounted could make a cursor skip or repeat
  // items.
  if (write) g_writes.fetch_add(1);
  if (!target.txn) {
    Transaction txn(db, write);
    if (txn.begun() != ERROR_SUCCESS) return txn.begun();
    int64_t id = 0;
    result = Resolve(db, target, write, &id);
    if (result != ERROR_SUCCESS) return result;
    result = body(db, id);
    // ERROR_MORE_DATA is an answer about the caller's buffer, not a failure of the store, so the
    // transaction ends normally and the code is passed on. The other errors leave without Commit.
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) return result;
    const LONG committed = txn.Commit();
    // A failed commit outranks the body's result: the caller must not take a lost write for a
    // success.
    return committed != ERROR_SUCCESS ? committed : result;
  }
  // CreateTransaction opens the store but no SQLite transaction; the first call does that here.
  // When BEGIN fails, begun stays false and the next call tries again.
  if (!c.begun) {
    // A transaction that starts with a write holds the write lock from there on; one that starts
    // with reads works on their snapshot and takes the lock at its first write, which fails when
    // another process wrote meanwhile (a conflict, as Windows reports it).
    const int rc = Exec(db, write ? "BEGIN IMMEDIATE" : "BEGIN");
    if (rc != SQLITE_OK) return Win32FromSqlite(rc);
    c.begun = true;
  }
  int rc = Exec(db, "SAVEPOINT call");
  if (rc != SQLITE_OK) return Win32FromSqlite(rc);
  int64_t id = 0;
  result = Resolve(db, target, write, &id);
  if (result == ERROR_SUCCESS) result = body(db, id);
  if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) {
    // ROLLBACK TO undoes the changes but leaves the savepoint on SQLite's stack; the RELEASE takes
    // it off. Without it each failed call would leave one more level nested in the transaction.
    Exec(db, "ROLLBACK TO call");
    Exec(db, "RELEASE call");
    // Busy during a write means that the write lock could not be had. Reads keep the plain
    // ERROR_BUSY.
    return result == ERROR_BUSY && write ? ERROR_TRANSACTIONAL_CONFLICT : result;
  }
  rc = Exec(db, "RELEASE call");
  if (rc != SQLITE_OK) return Win32FromSqlite(rc);
  return result;
}

// The common path of the calls that work on the handle's own key. The lookup brings the handle's
// transaction along, so these calls need no transacted variants.
template <class Body>
LONG WithKey(HKEY key, REGSAM needed, bool write, Body&& body) {
  Target target;
  const LONG result = LookupHandle(key, &target);
  if (result != ERROR_SUCCESS) return result;
  return RunCall(target, needed, write, body);
}

std::string_view ValueName(LPCSTR name) { return name ? std::string_view(name) : ""; }

// Copies a name into a caller's char buffer of *cch chars; *cch becomes its length.
LONG CopyName(const std::string& name, LPSTR buffer, LPDWORD cch) {
  // The terminator counts for the space needed but not for the length reported: Path needs *cch of
  // 5 and reports 4, both on success and on ERROR_MORE_DATA. A caller that retries must add one to
  // the reported length.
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
  // For 10 bytes of data, a buffer of 4 gives ERROR_MORE_DATA with *cb set to 10 and the buffer
  // untouched; a null buffer gives 10 and ERROR_SUCCESS. A null cb means that the caller wants no
  // data at all.
  const DWORD size = static_cast<DWORD>(data.size());
  if (!cb) return ERROR_SUCCESS;
  if (buffer) {
    if (*cb < size) {
      *cb = size;
      return ERROR_MORE_DATA;
    }
    // The view of an empty value may hold a null pointer, which memcpy does not accept even for
    // zero bytes.
    if (size) std::memcpy(buffer, data.data(), size);
  }
  *cb = size;
  return ERROR_SUCCESS;
}

// The class buffer gets its terminator only when it has room for one; the length becomes 0 in
// either case.
void ClearClassAndTime(LPSTR cls, LPDWORD cchClass, PFILETIME lastWrite) {
  if (cchClass) {
    if (cls && *cchClass > 0) cls[0] = '\0';
    *cchClass = 0;
  }
  if (lastWrite) *lastWrite = FILETIME{0, 0};
}

// Removes one key and its values without looking for subkeys, so the caller must know that there
// are none or delete them in the same transaction; otherwise they would be left under a parent
// that is gone. Both statements are prepared before the first one runs, so a failure to prepare
// changes nothing.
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

// Ids of every key below `id`, parents before children, level by level without recursion; a key
// met twice (a cycle in a damaged store) is ERROR_REGISTRY_CORRUPT.
LONG Descendants(sqlite3* db, int64_t id, std::vector<int64_t>* out) {
  Statement st(db, "SELECT id FROM keys WHERE parent = ?1");
  if (st.prepared() != SQLITE_OK) return StepResult(st.prepared());
  // Seeded with the starting key, so that a chain leading back to it is caught as well.
  std::unordered_set<int64_t> seen{id};
  std::vector<int64_t> level{id};
  std::vector<int64_t> next;
  // One pass per level: if key 1 has children 5 and 6, and 5 has child 9, the levels are {1}, {5,
  // 6} and {9}, and out receives 5, 6, 9. The starting key itself is not in out.
  while (!level.empty()) {
    next.clear();
    for (int64_t parent : level) {
      st.Reset();
      st.Bind(1, parent);
      int rc;
      while ((rc = st.Step()) == SQLITE_ROW) {
        const int64_t child = st.Int64(0);
        if (!seen.insert(child).second) return ERROR_REGISTRY_CORRUPT;
        next.push_back(child);
        out->push_back(child);
      }
      if (rc != SQLITE_DONE) return StepResult(rc);
    }
    level.swap(next);
  }
  return ERROR_SUCCESS;
}

// Never creates a level; a null or empty subKey gives base itself.
LONG ResolveSubKey(sqlite3* db, int64_t base, LPCSTR subKey, int64_t* id) {
  std::vector<std::string_view> parts;
  const LONG result = SplitPath(subKey, &parts);
  if (result != ERROR_SUCCESS) return result;
  return Walk(db, base, parts, false, id, nullptr);
}

// The two rows at which KeyDepth ends its climb and which the predefined handles name by fixed id.
// The delete calls refuse them, since without the row those handles would give ERROR_KEY_DELETED.
bool IsRootKey(int64_t id) { return id == kLocalMachineId || id == kCurrentUserId; }

LONG CreateKey(const Target& target, LPCSTR lpSubKey, DWORD dwOptions, REGSAM samDesired,
               PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  if (dwOptions & REG_OPTION_VOLATILE) return ERROR_INVALID_PARAMETER;
  std::vector<std::string_view> parts;
  LONG result = SplitPath(lpSubKey, &parts);
  if (result != ERROR_SUCCESS) return result;
  // Without the right to create (or a writable store) an existing key is still opened.
  bool canCreate = (target.access & KEY_CREATE_SUB_KEY) != 0;
  {
    // The lock is taken for this look alone and must be free again before RunCall, which takes it
    // itself: std::mutex is not recursive. A store that fails to open is passed over here, because
    // RunCall opens it again and reports the error.
    Connection& c = target.txn ? *target.txn : Reg().main;
    std::lock_guard guard(c.lock);
    if (c.active && OpenStore(c.store) == ERROR_SUCCESS && c.store.readOnly()) canCreate = false;
  }
  int64_t id = 0;
  bool created = false;
  Target open = target;
  open.access = KEY_ALL_ACCESS;
  // canCreate is also the write flag, so a caller who may only open existing keys gets a read
  // transaction and does not wait for the write lock.
  result = RunCall(open, 0, canCreate, [&](sqlite3* db, int64_t base) -> LONG {
    const LONG walked = Walk(db, base, parts, canCreate, &id, &created);
    // The key is missing and may not be made, so the caller is told of the lacking right and not
    // of the missing key.
    return walked == ERROR_FILE_NOT_FOUND && !canCreate ? ERROR_ACCESS_DENIED : walked;
  });
  // The handle is made only after RunCall has succeeded, so a failed commit never hands out a
  // handle to a key that was not stored.
  if (result != ERROR_SUCCESS) return result;
  *phkResult = NewHandle(id, NormalizeAccess(samDesired), target.txn);
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

// Opens in a read transaction and grants the rights as requested; they are tested later, by each
// call made through the new handle. The handle joins the target's transaction, if there is one.
LONG OpenKeyAt(const Target& target, LPCSTR lpSubKey, REGSAM samDesired, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  int64_t id = 0;
  const LONG result = RunCall(target, 0, false, [&](sqlite3* db, int64_t base) {
    return ResolveSubKey(db, base, lpSubKey, &id);
  });
  if (result != ERROR_SUCCESS) return result;
  *phkResult = NewHandle(id, NormalizeAccess(samDesired), target.txn);
  return ERROR_SUCCESS;
}

LONG DeleteKeyAt(const Target& target, LPCSTR lpSubKey) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  // needed is 0 because a single right out of kDeleteRights is enough, while RunCall's own test
  // would demand them together.
  return RunCall(target, 0, true, [&](sqlite3* db, int64_t base) -> LONG {
    if (!(target.access & kDeleteRights)) return ERROR_ACCESS_DENIED;
    int64_t id = 0;
    const LONG result = ResolveSubKey(db, base, lpSubKey, &id);
    if (result != ERROR_SUCCESS) return result;
    if (IsRootKey(id)) return ERROR_ACCESS_DENIED;
    // One child is enough to refuse. The test runs in the same write transaction as the deletion,
    // so no other process can add a subkey between the two.
    Statement child(db, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
    if (child.prepared() != SQLITE_OK) return StepResult(child.prepared());
    child.Bind(1, id);
    const int rc = child.Step();
    if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED;
    if (rc != SQLITE_DONE) return StepResult(rc);
    return DeleteKeyRow(db, id);
  });
}

// Updates a handle's cursor after an enumeration call (the handle may be gone meanwhile).
void SaveCursor(HKEY key, bool values, const Cursor& cursor) {
  Registry& r = Reg();
  std::lock_guard guard(r.lock);
  // Handle values are not reused, so a handle closed meanwhile is just not found and the position
  // cannot land on another key.
  auto it = r.handles.find(reinterpret_cast<uintptr_t>(key));
  if (it != r.handles.end()) (values ? it->second.values : it->second.keys) = cursor;
}

// Returns a copy, so two threads enumerating through one handle do not disturb each other during a
// call. Predefined and unknown handles give an invalid cursor: the former count from the start in
// each call, the latter are refused by WithKey.
Cursor LoadCursor(HKEY key, bool values) {
  Registry& r = Reg();
  std::lock_guard guard(r.lock);
  auto it = r.handles.find(reinterpret_cast<uintptr_t>(key));
  if (it == r.handles.end()) return {};
  return values ? it->second.values : it->second.keys;
}

// Transaction table entries close through CloseHandle.
bool CloseTransactionHandle(HANDLE handle) {
  // The entry is moved out of the table first, so that the table lock is free before the
  // connection's lock is awaited. False means that the handle is not a transaction of this table.
  std::shared_ptr<Connection> txn;
  {
    Registry& r = Reg();
    std::lock_guard guard(r.lock);
    auto it = r.transactions.find(reinterpret_cast<uintptr_t>(handle));
    if (it == r.transactions.end()) return false;
    txn = std::move(it->second);
    r.transactions.erase(it);
  }
  std::lock_guard guard(txn->lock);
  // Key handles may still hold the connection, so it is ended and closed here explicitly and not
  // left to the last reference. After a commit or rollback begun is false and there is nothing to
  // undo.
  if (txn->active && txn->begun) Exec(txn->store.db(), "ROLLBACK");
  txn->active = false;
  txn->begun = false;
  txn->store.Close();
  return true;
}

// Hands out a counted reference, which keeps the connection alive for the caller if another thread
// closes the handle.
std::shared_ptr<Connection> FindTransaction(HANDLE handle) {
  Registry& r = Reg();
  std::lock_guard guard(r.lock);
  auto it = r.transactions.find(reinterpret_cast<uintptr_t>(handle));
  return it == r.transactions.end() ? nullptr : it->second;
}

// The table entry stays, so finishing a second time gives ERROR_TRANSACTION_NOT_ACTIVE; only after
// CloseHandle does the handle become invalid.
BOOL FinishTransaction(HANDLE handle, bool commit) {
  const std::shared_ptr<Connection> txn = FindTransaction(handle);
  if (!txn) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard guard(txn->lock);
  if (!txn->active) {
    SetLastError(ERROR_TRANSACTION_NOT_ACTIVE);
    return FALSE;
  }
  // Cleared before the COMMIT runs, so a commit that fails ends the transaction too and cannot be
  // tried again.
  txn->active = false;
  LONG result = ERROR_SUCCESS;
  // False when no call was made through the transaction: there is nothing to commit and the result
  // is TRUE.
  if (txn->begun) {
    const int rc = Exec(txn->store.db(), commit ? "COMMIT" : "ROLLBACK");
    if (rc != SQLITE_OK) {
      result = Win32FromSqlite(rc);
      // SQLite can keep a transaction open after a failed COMMIT, for instance when it was busy;
      // this ends it before the store is closed.
      Exec(txn->store.db(), "ROLLBACK");
    }
    txn->begun = false;
  }
  txn->store.Close();
  // The code is held back until the rollback and the close are done, so that neither can replace
  // the last error that the caller reads.
  if (result != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(result));
    return FALSE;
  }
  return TRUE;
}

}  // namespace

HANDLE CreateTransaction(SECURITY_ATTRIBUTES* /*lpTransactionAttributes*/, GUID* /*UOW*/,
                         DWORD /*CreateOptions*/, DWORD /*IsolationLevel*/,
                         DWORD /*IsolationFlags*/, DWORD /*Timeout*/, LPWSTR /*Description*/) {
  auto txn = std::make_shared<Connection>();
  // Opening the store here reports a missing or damaged one at once. No snapshot or lock is taken
  // yet; that waits for the first call.
  const LONG result = OpenStore(txn->store);
  if (result != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(result));
    return INVALID_HANDLE_VALUE;
  }
  // Runs at each creation with the same function, and before the handle is given out, so that
  // CloseHandle can already reach this table.
  HvpAddHandleCloser(&CloseTransactionHandle);
  Registry& r = Reg();
  std::lock_guard guard(r.lock);
  const uintptr_t value = r.nextTransaction;
  r.nextTransaction += 4;
  r.transactions.emplace(value, std::move(txn));
  return reinterpret_cast<HANDLE>(value);
}

BOOL CommitTransaction(HANDLE TransactionHandle) { return FinishTransaction(TransactionHandle, true); }

BOOL RollbackTransaction(HANDLE TransactionHandle) {
  return FinishTransaction(TransactionHandle, false);
}

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*Reserved*/, LPSTR /*lpClass*/,
                     DWORD dwOptions, REGSAM samDesired,
                     const SECURITY_ATTRIBUTES* /*lpSecurityAttributes*/, PHKEY phkResult,
                     LPDWORD lpdwDisposition) {
  // Cleared before the lookup, so that a bad handle does not leave an old value in the caller's
  // variable.
  if (phkResult) *phkResult = nullptr;
  Target target;
  const LONG result = LookupHandle(hKey, &target);
  if (result != ERROR_SUCCESS) return result;
  return CreateKey(target, lpSubKey, dwOptions, samDesired, phkResult, lpdwDisposition);
}

LONG RegCreateKeyTransactedA(HKEY hKey, LPCSTR lpSubKey, DWORD /*Reserved*/, LPSTR /*lpClass*/,
                             DWORD dwOptions, REGSAM samDesired,
                             const SECURITY_ATTRIBUTES* /*lpSecurityAttributes*/, PHKEY phkResult,
                             LPDWORD lpdwDisposition, HANDLE hTransaction,
                             PVOID /*pExtendedParemeter*/) {
  if (phkResult) *phkResult = nullptr;
  Target target;
  const LONG result = LookupHandle(hKey, &target, hTransaction, true);
  if (result != ERROR_SUCCESS) return result;
  return CreateKey(target, lpSubKey, dwOptions, samDesired, phkResult, lpdwDisposition);
}

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired,
                   PHKEY phkResult) {
  if (phkResult) *phkResult = nullptr;
  Target target;
  const LONG result = LookupHandle(hKey, &target);
  if (result != ERROR_SUCCESS) return result;
  target.access = KEY_ALL_ACCESS;  // opening needs no right on the parent
  return OpenKeyAt(target, lpSubKey, samDesired, phkResult);
}

LONG RegOpenKeyTransactedA(HKEY hKey, LPCSTR lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired,
                           PHKEY phkResult, HANDLE hTransaction, PVOID /*pExtendedParameter*/) {
  if (phkResult) *phkResult = nullptr;
  Target target;
  const LONG result = LookupHandle(hKey, &target, hTransaction, true);
  if (result != ERROR_SUCCESS) return result;
  target.access = KEY_ALL_ACCESS;
  return OpenKeyAt(target, lpSubKey, samDesired, phkResult);
}

LONG RegCloseKey(HKEY hKey) {
  if (IsPredefined(hKey)) return ERROR_SUCCESS;
  Registry& r = Reg();
  std::lock_guard guard(r.lock);
  // Drops the entry and its cursors. The entry's reference to a transaction goes too, but that
  // neither commits nor rolls it back: the transaction table holds its own.
  return r.handles.erase(reinterpret_cast<uintptr_t>(hKey)) ? ERROR_SUCCESS
                                                             : ERROR_INVALID_HANDLE;
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD /*Reserved*/, DWORD dwType,
                    const BYTE* lpData, DWORD cbData) {
  // A null pointer is accepted with a count of 0, which stores an empty value.
  if (!lpData && cbData) return ERROR_NOACCESS;
  const std::string_view name = ValueName(lpValueName);
  if (NameChars(name) > kMaxValueNameChars) return ERROR_INVALID_PARAMETER;
  return WithKey(hKey, KEY_SET_VALUE, true, [&](sqlite3* db, int64_t id) -> LONG {
    // Tries the update first, since it touches neither name nor ordinal: an existing value keeps
    // its spelling and its place in the enumeration.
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
    // SQLite counts the rows that the update matched, even when the new data equals the old, so 0
    // means that the value does not exist yet.
    if (sqlite3_changes(db) > 0) return ERROR_SUCCESS;
    // The new value goes behind the highest ordinal of the key: after 1, 2, 4 comes 5. MAX without
    // GROUP BY yields one row even for a key without values, where COALESCE turns its null into 0
    // and the first ordinal is 1.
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
    // Set before the data is copied, so a size query or a short buffer still learns the type.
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
    // A delete that matches no row is no error for SQLite, so the count decides. The ordinals of
    // the remaining values are not closed up; gaps are normal.
    return sqlite3_changes(db) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  Target target;
  const LONG result = LookupHandle(hKey, &target);
  if (result != ERROR_SUCCESS) return result;
  return DeleteKeyAt(target, lpSubKey);
}

LONG RegDeleteKeyTransactedA(HKEY hKey, LPCSTR lpSubKey, REGSAM /*samDesired*/,
                             DWORD /*Reserved*/, HANDLE hTransaction,
                             PVOID /*pExtendedParameter*/) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  Target target;
  const LONG result = LookupHandle(hKey, &target, hTransaction, true);
  if (result != ERROR_SUCCESS) return result;
  return DeleteKeyAt(target, lpSubKey);
}

// Accepts a null lpSubKey, which RegDeleteKeyA refuses: here it means emptying the handle's own
// key.
LONG RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
  Target target;
  const LONG looked = LookupHandle(hKey, &target);
  if (looked != ERROR_SUCCESS) return looked;
  return RunCall(target, 0, true, [&](sqlite3* db, int64_t base) -> LONG {
    if (!(target.access & kDeleteRights)) return ERROR_ACCESS_DENIED;
    int64_t id = 0;
    LONG result = ResolveSubKey(db, base, lpSubKey, &id);
    if (result != ERROR_SUCCESS) return result;
    const bool keepTop = !lpSubKey || !*lpSubKey;
    if (IsRootKey(id) && !keepTop) return ERROR_ACCESS_DENIED;
    std::vector<int64_t> doomed;
    // The ids are collected in full before the first deletion, because the walk finds children
    // through the parent rows' ids. A damaged tree is thus refused before anything is removed.
    result = Descendants(db, id, &doomed);
    if (result != ERROR_SUCCESS) return result;
    for (int64_t key : doomed) {
      result = DeleteKeyRow(db, key);
      if (result != ERROR_SUCCESS) return result;
    }
    if (!keepTop) return DeleteKeyRow(db, id);
    // The key's own row stays, so handles to it remain usable; its values are not covered by the
    // loop above and go here.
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
  Cursor cursor = LoadCursor(hKey, false);
  bool moved = false;
  const LONG result =
      WithKey(hKey, KEY_ENUMERATE_SUB_KEYS, false, [&](sqlite3* db, int64_t id) -> LONG {
        const uint64_t generation = Generation(db);
        // The cursor serves the same index again, as after a short name buffer, or the next one.
        // With the cursor at index 4, a request for 4 seeks names from the stored one on, a
        // request for 5 seeks those after it, and a request for 7 falls back to OFFSET 7. A write
        // anywhere in the store changes the generation and also leads to the fallback.
        const bool current = cursor.valid && cursor.keyId == id &&
                             cursor.generation == generation &&
                             (dwIndex == cursor.index || dwIndex == cursor.index + 1);
        // Names are unique per parent, so the folded name alone orders the children.
        Statement st(db, current ? (dwIndex == cursor.index
                                        ? "SELECT name, name_folded FROM keys WHERE parent = ?1"
                                          " AND name_folded >= ?2 ORDER BY name_folded LIMIT 1"
                                        : "SELECT name, name_folded FROM keys WHERE parent = ?1"
                                          " AND name_folded > ?2 ORDER BY name_folded LIMIT 1")
                                 : "SELECT name, name_folded FROM keys WHERE parent = ?1"
                                   " ORDER BY name_folded LIMIT 1 OFFSET ?2");
        if (st.prepared() != SQLITE_OK) return StepResult(st.prepared());
        st.Bind(1, id);
        if (current) {
          st.BindText(2, cursor.folded);
        } else {
          st.Bind(2, dwIndex);
        }
        const int rc = st.Step();
        if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
        if (rc != SQLITE_ROW) return StepResult(rc);
        // Recorded before the name is copied, so that a retry after ERROR_MORE_DATA continues from
        // here.
        cursor = Cursor{true, id, dwIndex, 0, st.Text(1), generation};
        moved = true;
        const LONG copied = CopyName(st.Text(0), lpName, lpcchName);
        if (copied == ERROR_SUCCESS) ClearClassAndTime(lpClass, lpcchClass, lpftLastWriteTime);
        return copied;
      });
  // Saved after WithKey has released the connection's lock, since SaveCursor takes the table lock.
  // At the end of the list moved is false and the old position stays.
  if (moved) SaveCursor(hKey, false, cursor);
  return result;
}

LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                   LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData)) {
    return ERROR_INVALID_PARAMETER;
  }
  Cursor cursor = LoadCursor(hKey, true);
  bool moved = false;
  const LONG result = WithKey(hKey, KEY_QUERY_VALUE, false, [&](sqlite3* db, int64_t id) -> LONG {
    const uint64_t generation = Generation(db);
    const bool current = cursor.valid && cursor.keyId == id && cursor.generation == generation &&
                         (dwIndex == cursor.index || dwIndex == cursor.index + 1);
    // Works as in RegEnumKeyExA, with the ordinal in place of the folded name. Ordinals can have
    // gaps: with 1, 2 and 4 in the key, index 2 is ordinal 4, so the position must be remembered
    // and cannot be computed from the index.
    Statement st(db, current ? (dwIndex == cursor.index
                                    ? "SELECT name, type, data, ordinal FROM \"values\""
                                      " WHERE key_id = ?1 AND ordinal >= ?2 ORDER BY ordinal LIMIT 1"
                                    : "SELECT name, type, data, ordinal FROM \"values\""
                                      " WHERE key_id = ?1 AND ordinal > ?2 ORDER BY ordinal LIMIT 1")
                             : "SELECT name, type, data, ordinal FROM \"values\" WHERE key_id = ?1"
                               " ORDER BY ordinal LIMIT 1 OFFSET ?2");
    if (st.prepared() != SQLITE_OK) return StepResult(st.prepared());
    st.Bind(1, id);
    st.Bind(2, current ? cursor.ordinal : static_cast<int64_t>(dwIndex));
    const int rc = st.Step();
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return StepResult(rc);
    cursor = Cursor{true, id, dwIndex, st.Int64(3), {}, generation};
    moved = true;
    const LONG copied = CopyName(st.Text(0), lpValueName, lpcchValueName);
    // A short name buffer returns before type and data are set. A short data buffer is found
    // later, when name and type are already filled in.
    if (copied != ERROR_SUCCESS) return copied;
    if (lpType) *lpType = static_cast<DWORD>(st.Int64(1));
    return CopyData(st.Blob(2), lpData, lpcbData);
  });
  if (moved) SaveCursor(hKey, true, cursor);
  return result;
}

LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                      LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                      LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                      LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
  if (lpReserved) return ERROR_INVALID_PARAMETER;
  return WithKey(hKey, KEY_QUERY_VALUE, false, [&](sqlite3* db, int64_t id) -> LONG {
    // The cast to BLOB makes length count bytes and not characters, to match the byte sizes of the
    // ANSI calls: C3 A9 counts 2. The terminator is not included, so a caller adds one for its
    // buffer. COALESCE gives 0 for a key with no items.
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
    // An aggregate query yields one row even for an empty key, so anything else is a failure. Both
    // queries run before the first output is written, and an error leaves the outputs untouched.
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

// Closes the process's own store, which the next call opens again, and forgets the key handles.
// Old handles then give ERROR_INVALID_HANDLE, because nextHandle runs on and does not issue their
// values again. Open transactions are left alone. The two locks are taken one after the other,
// never nested.
void HvpRegistryReset() {
  Registry& r = Reg();
  {
    std::lock_guard guard(r.main.lock);
    r.main.store.Close();
  }
  std::lock_guard guard(r.lock);
  r.handles.clear();
}

std::string HvpRegistryPathFor(const char* hvpRegistry, const char* xdgDataHome,
                               const char* home) {
  return StorePath(hvpRegistry, xdgDataHome, home);
}
