/*
 * Keeps a container's records in SQLite and turns the model's descriptions into SQL. open checks
 * the description and opens the connection. For a read-only file it then confirms the file can be
 * read. For a writable one it switches to WAL and creates or widens the tables and indexes in one
 * transaction. save and fetch build their SQL from the entity and take a prepared statement from a
 * cache keyed by that text. They bind or read by position: parameter or column i+1 holds attribute
 * i, and column 0 of a fetch holds "_pk". Failures come back as StoreErrors carrying SQLite's
 * message and extended code.
 */
#include "platform/store/SQLiteStore.h"

#include <sqlite3.h>

#include <system_error>

namespace platform {

namespace {

std::string quotedName(const std::string& name) {
    // Model validation allows only identifiers, so quoting is all that is needed.
    return "\"" + name + "\"";
}

const char* columnType(AttributeType type) {
    // Date and int16 share INTEGER columns; readColumn tells them apart by the model's type, not
    // by what the column holds. The empty string after the switch is reached only by a value
    // outside the enumeration.
    switch (type) {
        case AttributeType::date:
            return "INTEGER";  // microseconds since 1970
        case AttributeType::text:
            return "TEXT";
        case AttributeType::bytes:
            return "BLOB";
        case AttributeType::int16:
            return "INTEGER";
    }
    return "";
}

std::string columnList(const EntityDescription& entity) {
    // For attributes a and b this gives each name in double quotes, joined by ", ". Model order
    // here matches the order of bind parameters and result columns.
    std::string list;
    for (const auto& attribute : entity.attributes)
        list += (list.empty() ? "" : ", ") + quotedName(attribute.name);
    return list;
}

AttributeValue readColumn(sqlite3_stmt* statement, int column, AttributeType type) {
    // NULL reads as absent whatever the declared type, matching bindValues, which writes an absent
    // value as NULL.
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::monostate{};
    switch (type) {
        case AttributeType::date:
            return Date(std::chrono::microseconds(sqlite3_column_int64(statement, column)));
        case AttributeType::text: {
            auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            // The length comes from sqlite3_column_bytes, called after the text call, so text with
            // embedded zero bytes keeps its full length.
            return std::string(text,
                               static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
        }
        case AttributeType::bytes: {
            // A zero-length blob comes back as a null pointer. The range is then empty, so the
            // value reads as a present, empty vector, just as bindValues wrote it.
            auto data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
            auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
            return std::vector<std::uint8_t>(data, data + size);
        }
        case AttributeType::int16:
            return static_cast<std::int16_t>(sqlite3_column_int(statement, column));
    }
    return std::monostate{};
}

}  // namespace

void SQLiteStore::StatementDeleter::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

SQLiteStore::SQLiteStore(sqlite3* database, std::filesystem::path path,
                         std::shared_ptr<const ManagedObjectModel> model)
    : database_(database), path_(std::move(path)), model_(std::move(model)) {}

SQLiteStore::~SQLiteStore() {
    // Finalizing every cached statement first lets sqlite3_close_v2 close the connection at once,
    // instead of keeping it until the last statement is finalized.
    statements_.clear();
    sqlite3_close_v2(database_);
}

StoreError SQLiteStore::error(int resultCode, const std::string& what) const {
    // With a connection, its latest message and extended code are used, which describe the failing
    // call more precisely than resultCode. Without one, only resultCode is known.
    std::string reason = database_ ? sqlite3_errmsg(database_) : sqlite3_errstr(resultCode);
    int code = database_ ? sqlite3_extended_errcode(database_) : resultCode;
    return StoreError{code,
                      what + " (" + path_.string() + "): " + reason,
                      {{"reason", reason},
                       {"SQLiteErrorCode", std::to_string(code)},
                       {"StorePath", path_.string()}}};
}

StoreResult<std::unique_ptr<SQLiteStore>> SQLiteStore::open(
    const PersistentStoreDescription& description,
    std::shared_ptr<const ManagedObjectModel> model) {
    auto storeError = [&](const std::string& reason) {
        return StoreError{
            0,
            "The store could not be opened (" + description.url.string() + "): " + reason,
            {{"reason", reason}, {"StorePath", description.url.string()}}};
    };
    // Validation comes first because entity and attribute names are pasted into the SQL built
    // below.
    if (auto valid = model->validate(); !valid) return valid.error();
    bool inMemory = description.type == PersistentStoreDescription::inMemoryType;
    if (description.type != PersistentStoreDescription::sqliteType && !inMemory)
        return storeError("the store type \"" + description.type + "\" is not supported");
    if (description.url.empty() && !inMemory) return storeError("no store file was given");

    // Only a writable file store gets its folder made. A read-only open in a missing folder fails
    // in sqlite3_open_v2 instead, as a missing file does without SQLITE_OPEN_CREATE.
    if (!inMemory && !description.isReadOnly && description.url.has_parent_path()) {
        std::error_code failure;
        std::filesystem::create_directories(description.url.parent_path(), failure);
        if (failure) return storeError("its folder could not be created: " + failure.message());
    }

    sqlite3* database = nullptr;
    int flags =
        description.isReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // path_ becomes ":memory:" for an in-memory store, so error messages show that in place of a
    // path.
    std::filesystem::path location = inMemory ? ":memory:" : description.url;
    int result = sqlite3_open_v2(location.c_str(), &database, flags, nullptr);
    // The store takes the handle before the result is checked, so its destructor closes whatever
    // sqlite3_open_v2 left behind, even on failure.
    std::unique_ptr<SQLiteStore> store(new SQLiteStore(database, location, std::move(model)));
    if (result != SQLITE_OK) return store->error(result, "The store could not be opened");
    // Extended codes let error() report the precise result and isDamagedFile mask it. The busy
    // timeout makes a locked file wait up to description.timeout instead of failing at once.
    sqlite3_extended_result_codes(database, 1);
    sqlite3_busy_timeout(database, static_cast<int>(description.timeout.count()));
    // Reading through a memory map spares a system call per page, which is most
    // of the time of a large newest-first fetch (its rows come in index order).
    if (auto done = store->execute("PRAGMA mmap_size=268435456", "The store could not be opened");
        !done)
        return done.error();

    // The first statement reads the file's header, so a file that is not a
    // database fails here rather than at the first fetch.
    if (description.isReadOnly) {
        if (auto done =
                store->execute("SELECT count(*) FROM sqlite_schema", "The store could not be read");
            !done)
            return done.error();
    } else {
        if (auto done = store->execute("PRAGMA journal_mode=WAL", "The store could not be opened");
            !done)
            return done.error();
        // Only a writable store gets here, since preparing the schema may create tables, add
        // columns and build indexes.
        if (auto done = store->prepareSchema(); !done) return done.error();
    }
    return store;
}

bool SQLiteStore::isDamagedFile(const StoreError& error) {
    // An extended code keeps its primary code in the low byte, so every extended corruption code
    // masks to SQLITE_CORRUPT. The code 0 of model and description failures never matches.
    int primary = error.code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

StoreResult<> SQLiteStore::execute(const std::string& sql, const char* what) {
    sqlite3_stmt* raw = nullptr;
    // The Statement finalizes what was prepared on every return, including after a failed prepare.
    int result = sqlite3_prepare_v2(database_, sql.c_str(), -1, &raw, nullptr);
    Statement statement(raw);
    if (result != SQLITE_OK) return error(result, what);
    while ((result = sqlite3_step(statement.get())) == SQLITE_ROW) {
    }
    if (result != SQLITE_DONE) return error(result, what);
    return {};
}

StoreResult<> SQLiteStore::prepareSchema() {
    const char* what = "The store's tables could not be prepared";
    // BEGIN IMMEDIATE takes the write lock before table_info is read, so another connection cannot
    // add the same column in between. A failure partway leaves no table or column behind.
    if (auto done = execute("BEGIN IMMEDIATE", what); !done) return done;
    auto fail = [&](StoreError failure) {
        // The failure being reported matters more than one of the rollback.
        (void)execute("ROLLBACK", what);
        return failure;
    };
    for (const auto& entity : model_->entities()) {
        std::string table = quotedName(entity.name);
        // "_pk" is INTEGER PRIMARY KEY, SQLite's alias for the rowid, which is why save can read
        // new keys from sqlite3_last_insert_rowid. For Results this gives ("_pk" INTEGER PRIMARY
        // KEY, "created_at" INTEGER, "json" TEXT, …).
        std::string sql = "CREATE TABLE IF NOT EXISTS " + table + " (\"_pk\" INTEGER PRIMARY KEY";
        for (const auto& attribute : entity.attributes)
            sql += ", " + quotedName(attribute.name) + " " + columnType(attribute.type);
        if (auto done = execute(sql + ")", what); !done) return fail(done.error());

        // A store written by an older model lacks the attributes added since;
        // they start absent in every existing record.
        std::vector<std::string> columns;
        {
            sqlite3_stmt* raw = nullptr;
            int result = sqlite3_prepare_v2(database_, ("PRAGMA table_info(" + table + ")").c_str(),
                                            -1, &raw, nullptr);
            Statement info(raw);
            if (result != SQLITE_OK) return fail(error(result, what));
            // table_info answers one row per existing column, with the column's name in result
            // column 1.
            while ((result = sqlite3_step(info.get())) == SQLITE_ROW)
                columns.emplace_back(
                    reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1)));
            if (result != SQLITE_DONE) return fail(error(result, what));
        }
        for (const auto& attribute : entity.attributes) {
            bool present = false;
            for (const auto& column : columns)
                present = present || sqlite3_stricmp(column.c_str(), attribute.name.c_str()) == 0;
            if (!present) {
                if (auto done =
                        execute("ALTER TABLE " + table + " ADD COLUMN " +
                                    quotedName(attribute.name) + " " + columnType(attribute.type),
                                what);
                    !done)
                    return fail(done.error());
            }
            if (attribute.isIndexed) {
                // The index is named after the entity and attribute, for example
                // Results_created_at_index. IF NOT EXISTS makes this a no-op on every later open.
                if (auto done =
                        execute("CREATE INDEX IF NOT EXISTS " +
                                    quotedName(entity.name + "_" + attribute.name + "_index") +
                                    " ON " + table + " (" + quotedName(attribute.name) + ")",
                                what);
                    !done)
                    return fail(done.error());
            }
        }
    }
    // fail's ROLLBACK ends whatever transaction a failed COMMIT leaves open; any error from the
    // rollback itself is dropped.
    if (auto done = execute("COMMIT", what); !done) return fail(done.error());
    return {};
}

StoreResult<sqlite3_stmt*> SQLiteStore::cached(const std::string& sql, const char* what) {
    // Statements are keyed by their full SQL, so each entity, statement kind and fetch shape gets
    // its own entry. A reused statement is reset and its bindings cleared before it is handed
    // back.
    auto found = statements_.find(sql);
    if (found != statements_.end()) {
        sqlite3_reset(found->second.get());
        sqlite3_clear_bindings(found->second.get());
        return found->second.get();
    }
    sqlite3_stmt* raw = nullptr;
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused. A failed
    // prepare is not cached, and the map keeps ownership until the store is destroyed.
    int result =
        sqlite3_prepare_v3(database_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    Statement statement(raw);
    if (result != SQLITE_OK) return error(result, what);
    return statements_.emplace(sql, std::move(statement)).first->second.get();
}

StoreResult<> SQLiteStore::bindValues(sqlite3_stmt* statement, const ManagedObject& object,
                                      const char* what) {
    const auto& attributes = object.entity().attributes;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        // SQLite numbers parameters from 1, so parameter i+1 takes values_[i], the value of
        // attribute i. The UPDATE in save puts its key right after the last attribute's parameter.
        int parameter = static_cast<int>(i) + 1;
        const AttributeValue& value = object.values_[i];
        int result = SQLITE_OK;
        if (std::holds_alternative<std::monostate>(value)) {
            result = sqlite3_bind_null(statement, parameter);
        } else if (auto date = std::get_if<Date>(&value)) {
            result = sqlite3_bind_int64(statement, parameter, date->time_since_epoch().count());
        } else if (auto text = std::get_if<std::string>(&value)) {
            // SQLITE_STATIC makes SQLite use the object's buffer without copying it, so that
            // buffer must not change until the statement has run. save steps right after binding
            // and then clears the bindings.
            result = sqlite3_bind_text64(statement, parameter, text->data(), text->size(),
                                         SQLITE_STATIC, SQLITE_UTF8);
        } else if (auto bytes = std::get_if<std::vector<std::uint8_t>>(&value)) {
            // An empty blob must stay a present value, and a null pointer would bind NULL.
            static const std::uint8_t empty = 0;
            result =
                sqlite3_bind_blob64(statement, parameter, bytes->empty() ? &empty : bytes->data(),
                                    bytes->size(), SQLITE_STATIC);
        } else if (auto number = std::get_if<std::int16_t>(&value)) {
            result = sqlite3_bind_int(statement, parameter, *number);
        }
        if (result != SQLITE_OK) return error(result, what);
    }
    return {};
}

StoreResult<std::vector<std::int64_t>> SQLiteStore::save(const Changes& changes) {
    const char* what = "The store could not be saved";
    // Taking the write lock up front means a busy file fails here, after the busy timeout, before
    // any change is made.
    if (auto done = execute("BEGIN IMMEDIATE", what); !done) return done.error();
    auto fail = [&](StoreError failure) -> StoreResult<std::vector<std::int64_t>> {
        // Some errors make SQLite roll the transaction back by itself, which turns autocommit back
        // on. A ROLLBACK would then fail for want of a transaction, so it is sent only while one
        // is still open.
        if (!sqlite3_get_autocommit(database_)) (void)execute("ROLLBACK", what);
        return failure;
    };
    auto run = [&](sqlite3_stmt* statement) -> StoreResult<> {
        int result = sqlite3_step(statement);
        StoreResult<> outcome;
        if (result != SQLITE_DONE) outcome = error(result, what);
        // Resetting and clearing at once, even after a failure, leaves the cached statement
        // finished and holding no pointers into objects' values between saves.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        return outcome;
    };

    // Deletes go first, then updates, then inserts. Any failure rolls back the whole transaction,
    // and no keys are returned.
    for (const auto& object : changes.deleted) {
        auto statement =
            cached("DELETE FROM " + quotedName(object->entity().name) + " WHERE \"_pk\" = ?", what);
        if (!statement) return fail(statement.error());
        sqlite3_bind_int64(*statement, 1, object->primaryKey_);
        if (auto done = run(*statement); !done) return fail(done.error());
    }
    for (const auto& object : changes.updated) {
        const auto& entity = object->entity();
        std::string assignments;
        for (const auto& attribute : entity.attributes)
            assignments += (assignments.empty() ? "" : ", ") + quotedName(attribute.name) + " = ?";
        auto statement = cached(
            "UPDATE " + quotedName(entity.name) + " SET " + assignments + " WHERE \"_pk\" = ?",
            what);
        if (!statement) return fail(statement.error());
        auto* raw = *statement;
        if (auto done = bindValues(raw, *object, what); !done) return fail(done.error());
        // The key follows the attributes. With Results' seven attributes, the SET takes parameters
        // 1 to 7 and "_pk" takes parameter 8.
        sqlite3_bind_int64(raw, static_cast<int>(entity.attributes.size()) + 1,
                           object->primaryKey_);
        if (auto done = run(raw); !done) return fail(done.error());
    }
    std::vector<std::int64_t> keys;
    keys.reserve(changes.inserted.size());
    for (const auto& object : changes.inserted) {
        const auto& entity = object->entity();
        std::string placeholders;
        // For three attributes this gives "?, ?, ?". An entity without attributes uses DEFAULT
        // VALUES, since an empty column list is not valid SQL.
        for (std::size_t i = 0; i < entity.attributes.size(); ++i) placeholders += i ? ", ?" : "?";
        std::string sql = entity.attributes.empty()
                              ? "INSERT INTO " + quotedName(entity.name) + " DEFAULT VALUES"
                              : "INSERT INTO " + quotedName(entity.name) + " (" +
                                    columnList(entity) + ") VALUES (" + placeholders + ")";
        auto statement = cached(sql, what);
        if (!statement) return fail(statement.error());
        auto* raw = *statement;
        if (auto done = bindValues(raw, *object, what); !done) return fail(done.error());
        if (auto done = run(raw); !done) return fail(done.error());
        // Because "_pk" is the rowid, the last insert rowid is the new record's key. Keys are
        // pushed in the order of changes.inserted, which is what callers pair them by.
        keys.push_back(sqlite3_last_insert_rowid(database_));
    }
    if (auto done = execute("COMMIT", what); !done) return fail(done.error());
    return keys;
}

StoreResult<> SQLiteStore::fetch(const EntityDescription& entity,
                                 const std::vector<SortDescriptor>& sortDescriptors,
                                 std::optional<std::size_t> limit, const RowHandler& handler) {
    const char* what = "The store could not be read";
    // Column 0 is always "_pk" and attribute i is column i+1, which the read loop below relies on.
    // With no attributes, the comma is left out.
    std::string sql = "SELECT \"_pk\"" + std::string(entity.attributes.empty() ? "" : ", ") +
                      columnList(entity) + " FROM " + quotedName(entity.name);
    // Descriptors apply in order, the first being the main key. Sorting by created_at descending
    // gives ORDER BY "created_at" DESC, which the index on created_at can serve without a sort
    // step.
    for (std::size_t i = 0; i < sortDescriptors.size(); ++i) {
        sql += (i ? ", " : " ORDER BY ") + quotedName(sortDescriptors[i].key) +
               (sortDescriptors[i].ascending ? " ASC" : " DESC");
    }
    // The limit is bound rather than written into the SQL, so fetches that differ only in their
    // limit share one cached statement.
    if (limit) sql += " LIMIT ?";
    auto prepared = cached(sql, what);
    if (!prepared) return prepared.error();
    auto* statement = *prepared;
    if (limit) sqlite3_bind_int64(statement, 1, static_cast<sqlite3_int64>(*limit));

    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        std::vector<AttributeValue> values;
        values.reserve(entity.attributes.size());
        for (std::size_t i = 0; i < entity.attributes.size(); ++i)
            values.push_back(
                readColumn(statement, static_cast<int>(i) + 1, entity.attributes[i].type));
        // Each row's values are moved to the handler as soon as they are read, so only one row is
        // held here at a time.
        handler(sqlite3_column_int64(statement, 0), std::move(values));
    }
    StoreResult<> outcome;
    if (result != SQLITE_DONE) outcome = error(result, what);
    // Resetting ends the read, so the cached statement holds no read transaction open until its
    // next use. Its bindings are cleared by cached when it is reused.
    sqlite3_reset(statement);
    return outcome;
}

}  // namespace platform
