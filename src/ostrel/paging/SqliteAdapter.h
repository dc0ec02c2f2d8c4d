#pragma once
// DWFSqliteAdapter: the paging store, a private temporary SQLite database.
#include "ostrel/paging/InputAdapter.h"
#include "ostrel/paging/OutputAdapter.h"

struct sqlite3;
struct sqlite3_stmt;

namespace Ostrel {

// One table, paging_store (page_key INTEGER PRIMARY KEY, page_data BLOB), in a database
// that SQLite creates on disk for this connection alone and deletes when it is closed.
// The byte images hold in-process addresses, so the database must never be shared or kept.
// Keys come from one process-wide counter starting at 1 and are never reused.
// Not locked: the memory manager's mutex serialises its use.
class DWFSqliteAdapter : public DWFInputAdapter,
                         public DWFOutputAdapter,
                         virtual public OstrelMemory {
public:
    // Opens the database and creates the table; "Open database failed" (DWFIOException).
    DWFSqliteAdapter();
    // Closes the database, which deletes its file.
    ~DWFSqliteAdapter() override;

    DWFSqliteAdapter(const DWFSqliteAdapter&) = delete;
    DWFSqliteAdapter& operator=(const DWFSqliteAdapter&) = delete;

    // Finds the row of nKey; "Move cursor failed" (DWFIOException) when it cannot.
    void load(std::uint32_t nKey, std::vector<unsigned char>& rBuffer) override;

    // Inserts or replaces the row; "Insertion failed" (DWFIOException).
    std::uint32_t save(const void* pBytes, std::size_t nBytes, std::uint32_t nKey) override;

    // Transaction of a batch. begin and commit raise DWFIOException when SQLite refuses,
    // so a batch is never reported as stored when it is not.
    void begin() override;
    void commit() override;
    void rollback() noexcept override;

private:
    void _close() noexcept;
    bool _run(sqlite3_stmt* pStatement) noexcept;

    sqlite3* _pDatabase;
    sqlite3_stmt* _pInsert;
    sqlite3_stmt* _pSelect;
    sqlite3_stmt* _pBegin;
    sqlite3_stmt* _pCommit;
    sqlite3_stmt* _pRollback;
};

}  // namespace Ostrel
