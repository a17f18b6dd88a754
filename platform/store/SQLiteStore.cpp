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
    std::string list;
    for (const auto& attribute : entity.attributes)
        list += (list.empty() ? "" : ", ") + quotedName(attribute.name);
    return list;
}

AttributeValue readColumn(sqlite3_stmt* statement, int column, AttributeType type) {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::monostate{};
    switch (type) {
        case AttributeType::date:
            return Date(std::chrono::microseconds(sqlite3_column_int64(statement, column)));
        case AttributeType::text: {
            auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            return std::string(text,
                               static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
        }
        case AttributeType::bytes: {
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
    : m_database(database), m_path(std::move(path)), m_model(std::move(model)) {}

SQLiteStore::~SQLiteStore() {
    m_statements.clear();
    sqlite3_close_v2(m_database);
}

StoreError SQLiteStore::error(int resultCode, const std::string& what) const {
    std::string reason = m_database ? sqlite3_errmsg(m_database) : sqlite3_errstr(resultCode);
    int code = m_database ? sqlite3_extended_errcode(m_database) : resultCode;
    return StoreError{code,
                      what + " (" + m_path.string() + "): " + reason,
                      {{"reason", reason},
                       {"SQLiteErrorCode", std::to_string(code)},
                       {"StorePath", m_path.string()}}};
}

std::variant<std::unique_ptr<SQLiteStore>, StoreError> SQLiteStore::open(
    const PersistentStoreDescription& description,
    std::shared_ptr<const ManagedObjectModel> model) {
    auto storeError = [&](const std::string& reason) {
        return StoreError{
            0,
            "The store could not be opened (" + description.url.string() + "): " + reason,
            {{"reason", reason}, {"StorePath", description.url.string()}}};
    };
    if (auto invalid = model->validate()) return *invalid;
    if (description.type != "SQLite")
        return storeError("the store type \"" + description.type + "\" is not supported");
    if (description.url.empty()) return storeError("no store file was given");

    if (!description.isReadOnly && description.url.has_parent_path()) {
        std::error_code failure;
        std::filesystem::create_directories(description.url.parent_path(), failure);
        if (failure) return storeError("its folder could not be created: " + failure.message());
    }

    sqlite3* database = nullptr;
    int flags =
        description.isReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    int result = sqlite3_open_v2(description.url.c_str(), &database, flags, nullptr);
    std::unique_ptr<SQLiteStore> store(
        new SQLiteStore(database, description.url, std::move(model)));
    if (result != SQLITE_OK) return store->error(result, "The store could not be opened");
    sqlite3_extended_result_codes(database, 1);
    sqlite3_busy_timeout(database, static_cast<int>(description.timeout.count()));
    // Reading through a memory map spares a system call per page, which is most
    // of the time of a large newest-first fetch (its rows come in index order).
    if (auto failure =
            store->execute("PRAGMA mmap_size=268435456", "The store could not be opened"))
        return *failure;

    // The first statement reads the file's header, so a file that is not a
    // database fails here rather than at the first fetch.
    if (description.isReadOnly) {
        if (auto failure =
                store->execute("SELECT count(*) FROM sqlite_schema", "The store could not be read"))
            return *failure;
    } else {
        if (auto failure =
                store->execute("PRAGMA journal_mode=WAL", "The store could not be opened"))
            return *failure;
        if (auto failure = store->prepareSchema()) return *failure;
    }
    return store;
}

std::optional<StoreError> SQLiteStore::execute(const std::string& sql, const char* what) {
    sqlite3_stmt* raw = nullptr;
    int result = sqlite3_prepare_v2(m_database, sql.c_str(), -1, &raw, nullptr);
    Statement statement(raw);
    if (result != SQLITE_OK) return error(result, what);
    while ((result = sqlite3_step(statement.get())) == SQLITE_ROW) {
    }
    if (result != SQLITE_DONE) return error(result, what);
    return std::nullopt;
}

std::optional<StoreError> SQLiteStore::prepareSchema() {
    const char* what = "The store's tables could not be prepared";
    if (auto failure = execute("BEGIN IMMEDIATE", what)) return failure;
    auto fail = [&](StoreError failure) {
        execute("ROLLBACK", what);
        return failure;
    };
    for (const auto& entity : m_model->entities()) {
        std::string table = quotedName(entity.name);
        std::string sql = "CREATE TABLE IF NOT EXISTS " + table + " (\"_pk\" INTEGER PRIMARY KEY";
        for (const auto& attribute : entity.attributes)
            sql += ", " + quotedName(attribute.name) + " " + columnType(attribute.type);
        if (auto failure = execute(sql + ")", what)) return fail(*failure);

        // A store written by an older model lacks the attributes added since;
        // they start absent in every existing record.
        std::vector<std::string> columns;
        {
            sqlite3_stmt* raw = nullptr;
            int result = sqlite3_prepare_v2(
                m_database, ("PRAGMA table_info(" + table + ")").c_str(), -1, &raw, nullptr);
            Statement info(raw);
            if (result != SQLITE_OK) return fail(error(result, what));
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
                if (auto failure =
                        execute("ALTER TABLE " + table + " ADD COLUMN " +
                                    quotedName(attribute.name) + " " + columnType(attribute.type),
                                what))
                    return fail(*failure);
            }
            if (attribute.isIndexed) {
                if (auto failure =
                        execute("CREATE INDEX IF NOT EXISTS " +
                                    quotedName(entity.name + "_" + attribute.name + "_index") +
                                    " ON " + table + " (" + quotedName(attribute.name) + ")",
                                what))
                    return fail(*failure);
            }
        }
    }
    if (auto failure = execute("COMMIT", what)) return fail(*failure);
    return std::nullopt;
}

std::variant<sqlite3_stmt*, StoreError> SQLiteStore::cached(const std::string& sql,
                                                            const char* what) {
    auto found = m_statements.find(sql);
    if (found != m_statements.end()) {
        sqlite3_reset(found->second.get());
        sqlite3_clear_bindings(found->second.get());
        return found->second.get();
    }
    sqlite3_stmt* raw = nullptr;
    int result =
        sqlite3_prepare_v3(m_database, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    Statement statement(raw);
    if (result != SQLITE_OK) return error(result, what);
    return m_statements.emplace(sql, std::move(statement)).first->second.get();
}

std::optional<StoreError> SQLiteStore::bindValues(sqlite3_stmt* statement,
                                                  const ManagedObject& object, const char* what) {
    const auto& attributes = object.entity().attributes;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        int parameter = static_cast<int>(i) + 1;
        const AttributeValue& value = object.m_values[i];
        int result = SQLITE_OK;
        if (std::holds_alternative<std::monostate>(value)) {
            result = sqlite3_bind_null(statement, parameter);
        } else if (auto date = std::get_if<Date>(&value)) {
            result = sqlite3_bind_int64(statement, parameter, date->time_since_epoch().count());
        } else if (auto text = std::get_if<std::string>(&value)) {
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
    return std::nullopt;
}

std::variant<std::vector<std::int64_t>, StoreError> SQLiteStore::save(const Changes& changes) {
    const char* what = "The store could not be saved";
    if (auto failure = execute("BEGIN IMMEDIATE", what)) return *failure;
    auto fail = [&](StoreError failure) -> std::variant<std::vector<std::int64_t>, StoreError> {
        if (!sqlite3_get_autocommit(m_database)) execute("ROLLBACK", what);
        return failure;
    };
    auto run = [&](sqlite3_stmt* statement) -> std::optional<StoreError> {
        int result = sqlite3_step(statement);
        std::optional<StoreError> failure;
        if (result != SQLITE_DONE) failure = error(result, what);
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        return failure;
    };

    for (const auto& object : changes.deleted) {
        auto statement =
            cached("DELETE FROM " + quotedName(object->entity().name) + " WHERE \"_pk\" = ?", what);
        if (auto failure = std::get_if<StoreError>(&statement)) return fail(*failure);
        sqlite3_bind_int64(std::get<sqlite3_stmt*>(statement), 1, object->m_primaryKey);
        if (auto failure = run(std::get<sqlite3_stmt*>(statement))) return fail(*failure);
    }
    for (const auto& object : changes.updated) {
        const auto& entity = object->entity();
        std::string assignments;
        for (const auto& attribute : entity.attributes)
            assignments += (assignments.empty() ? "" : ", ") + quotedName(attribute.name) + " = ?";
        auto statement = cached(
            "UPDATE " + quotedName(entity.name) + " SET " + assignments + " WHERE \"_pk\" = ?",
            what);
        if (auto failure = std::get_if<StoreError>(&statement)) return fail(*failure);
        auto* raw = std::get<sqlite3_stmt*>(statement);
        if (auto failure = bindValues(raw, *object, what)) return fail(*failure);
        sqlite3_bind_int64(raw, static_cast<int>(entity.attributes.size()) + 1,
                           object->m_primaryKey);
        if (auto failure = run(raw)) return fail(*failure);
    }
    std::vector<std::int64_t> keys;
    keys.reserve(changes.inserted.size());
    for (const auto& object : changes.inserted) {
        const auto& entity = object->entity();
        std::string placeholders;
        for (std::size_t i = 0; i < entity.attributes.size(); ++i) placeholders += i ? ", ?" : "?";
        std::string sql = entity.attributes.empty()
                              ? "INSERT INTO " + quotedName(entity.name) + " DEFAULT VALUES"
                              : "INSERT INTO " + quotedName(entity.name) + " (" +
                                    columnList(entity) + ") VALUES (" + placeholders + ")";
        auto statement = cached(sql, what);
        if (auto failure = std::get_if<StoreError>(&statement)) return fail(*failure);
        auto* raw = std::get<sqlite3_stmt*>(statement);
        if (auto failure = bindValues(raw, *object, what)) return fail(*failure);
        if (auto failure = run(raw)) return fail(*failure);
        keys.push_back(sqlite3_last_insert_rowid(m_database));
    }
    if (auto failure = execute("COMMIT", what)) return fail(*failure);
    return keys;
}

std::optional<StoreError> SQLiteStore::fetch(const EntityDescription& entity,
                                             const std::vector<SortDescriptor>& sortDescriptors,
                                             std::optional<std::size_t> limit,
                                             const RowHandler& handler) {
    const char* what = "The store could not be read";
    std::string sql = "SELECT \"_pk\"" + std::string(entity.attributes.empty() ? "" : ", ") +
                      columnList(entity) + " FROM " + quotedName(entity.name);
    for (std::size_t i = 0; i < sortDescriptors.size(); ++i) {
        sql += (i ? ", " : " ORDER BY ") + quotedName(sortDescriptors[i].key) +
               (sortDescriptors[i].ascending ? " ASC" : " DESC");
    }
    if (limit) sql += " LIMIT ?";
    auto prepared = cached(sql, what);
    if (auto failure = std::get_if<StoreError>(&prepared)) return *failure;
    auto* statement = std::get<sqlite3_stmt*>(prepared);
    if (limit) sqlite3_bind_int64(statement, 1, static_cast<sqlite3_int64>(*limit));

    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        std::vector<AttributeValue> values;
        values.reserve(entity.attributes.size());
        for (std::size_t i = 0; i < entity.attributes.size(); ++i)
            values.push_back(
                readColumn(statement, static_cast<int>(i) + 1, entity.attributes[i].type));
        handler(sqlite3_column_int64(statement, 0), std::move(values));
    }
    std::optional<StoreError> failure;
    if (result != SQLITE_DONE) failure = error(result, what);
    sqlite3_reset(statement);
    return failure;
}

}  // namespace platform
