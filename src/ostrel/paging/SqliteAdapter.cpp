#include "ostrel/paging/SqliteAdapter.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>

#include "ostrel/Exception.h"

namespace Ostrel {

namespace {

// Process-wide: keys stay unique across every store of the process and are never reused.
std::atomic<std::uint32_t> gNextKey{1};

std::uint32_t takeKey() {
    std::uint32_t nKey = gNextKey.load();
    do {
        // Key 0 means "no key yet", so a counter that went all the way round is exhausted
        // rather than allowed to hand out keys that are already in use.
        if (nKey == 0) {
            OSTREL_THROW(DWFIOException, u"Insertion failed", "Ostrel::DWFSqliteAdapter::save");
        }
    } while (!gNextKey.compare_exchange_weak(nKey, nKey + 1));
    return nKey;
}

// Leaves a statement ready for its next use whatever way the caller leaves.
class StatementReset {
public:
    explicit StatementReset(sqlite3_stmt* pStatement) noexcept : _pStatement(pStatement) {}
    ~StatementReset() {
        sqlite3_reset(_pStatement);
        sqlite3_clear_bindings(_pStatement);
    }
    StatementReset(const StatementReset&) = delete;
    StatementReset& operator=(const StatementReset&) = delete;

private:
    sqlite3_stmt* _pStatement;
};

}  // namespace

DWFSqliteAdapter::DWFSqliteAdapter()
    : _pDatabase(nullptr),
      _pInsert(nullptr),
      _pSelect(nullptr),
      _pBegin(nullptr),
      _pCommit(nullptr),
      _pRollback(nullptr) {
    // An empty file name gives a private database on disk, removed when the connection
    // closes. The rollback journal is kept in memory: without one, abandoning a failed
    // batch would leave the table in an undefined state.
    bool bOpen =
        sqlite3_open_v2("", &_pDatabase, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
            SQLITE_OK &&
        sqlite3_exec(_pDatabase, "PRAGMA journal_mode=MEMORY", nullptr, nullptr, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(_pDatabase, "BEGIN", -1, &_pBegin, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(_pDatabase, "COMMIT", -1, &_pCommit, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(_pDatabase, "ROLLBACK", -1, &_pRollback, nullptr) == SQLITE_OK &&
        _run(_pBegin);
    if (bOpen) {
        bOpen =
            sqlite3_exec(_pDatabase,
                         "CREATE TABLE paging_store (page_key INTEGER PRIMARY KEY, "
                         "page_data BLOB)",
                         nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(_pDatabase,
                               "INSERT OR REPLACE INTO paging_store (page_key, page_data) "
                               "VALUES (?1, ?2)",
                               -1, &_pInsert, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(_pDatabase, "SELECT page_data FROM paging_store WHERE page_key = ?1",
                               -1, &_pSelect, nullptr) == SQLITE_OK &&
            _run(_pCommit);
    }
    if (!bOpen) {
        _close();
        OSTREL_THROW(DWFIOException, u"Open database failed",
                      "Ostrel::DWFSqliteAdapter::DWFSqliteAdapter");
    }
}

DWFSqliteAdapter::~DWFSqliteAdapter() {
    _close();
}

void DWFSqliteAdapter::_close() noexcept {
    sqlite3_stmt** aStatements[] = {&_pInsert, &_pSelect, &_pBegin, &_pCommit, &_pRollback};
    for (sqlite3_stmt** ppStatement : aStatements) {
        sqlite3_finalize(*ppStatement);
        *ppStatement = nullptr;
    }
    if (_pDatabase) {
        sqlite3_close(_pDatabase);
        _pDatabase = nullptr;
    }
}

bool DWFSqliteAdapter::_run(sqlite3_stmt* pStatement) noexcept {
    int nResult = sqlite3_step(pStatement);
    sqlite3_reset(pStatement);
    return nResult == SQLITE_DONE || nResult == SQLITE_ROW;
}

void DWFSqliteAdapter::load(std::uint32_t nKey, std::vector<unsigned char>& rBuffer) {
    StatementReset oReset(_pSelect);
    if (sqlite3_bind_int64(_pSelect, 1, static_cast<sqlite3_int64>(nKey)) != SQLITE_OK ||
        sqlite3_step(_pSelect) != SQLITE_ROW) {
        OSTREL_THROW(DWFIOException, u"Move cursor failed", "Ostrel::DWFSqliteAdapter::load");
    }
    // An empty blob comes back as a null pointer with length 0.
    const void* pBlob = sqlite3_column_blob(_pSelect, 0);
    int nBytes = sqlite3_column_bytes(_pSelect, 0);
    rBuffer.resize(static_cast<std::size_t>(nBytes));
    if (nBytes > 0) {
        std::memcpy(rBuffer.data(), pBlob, static_cast<std::size_t>(nBytes));
    }
}

std::uint32_t DWFSqliteAdapter::save(const void* pBytes, std::size_t nBytes, std::uint32_t nKey) {
    if (nKey == 0) {
        nKey = takeKey();
    }
    StatementReset oReset(_pInsert);
    // A null pointer would bind SQL NULL, so an empty image is bound as an empty blob.
    int nBound = (nBytes == 0)
                     ? sqlite3_bind_zeroblob(_pInsert, 2, 0)
                     : sqlite3_bind_blob64(_pInsert, 2, pBytes, static_cast<sqlite3_uint64>(nBytes),
                                           SQLITE_STATIC);
    if (nBound != SQLITE_OK ||
        sqlite3_bind_int64(_pInsert, 1, static_cast<sqlite3_int64>(nKey)) != SQLITE_OK ||
        sqlite3_step(_pInsert) != SQLITE_DONE) {
        OSTREL_THROW(DWFIOException, u"Insertion failed", "Ostrel::DWFSqliteAdapter::save");
    }
    return nKey;
}

void DWFSqliteAdapter::begin() {
    if (!_run(_pBegin)) {
        OSTREL_THROW(DWFIOException, u"Begin transaction failed",
                      "Ostrel::DWFSqliteAdapter::begin");
    }
}

void DWFSqliteAdapter::commit() {
    if (!_run(_pCommit)) {
        OSTREL_THROW(DWFIOException, u"Commit transaction failed",
                      "Ostrel::DWFSqliteAdapter::commit");
    }
}

void DWFSqliteAdapter::rollback() noexcept {
    // Outside a transaction ROLLBACK fails harmlessly.
    _run(_pRollback);
}

}  // namespace Ostrel
