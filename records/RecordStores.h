#pragma once

#include "RecordStore.h"

#include <QProcessEnvironment>
#include <QString>

#include <memory>

namespace quobin::records {

// The default records database: $XDG_DATA_HOME/quobin/records.sqlite, else
// ~/.local/share/quobin/records.sqlite; on Windows
// %LOCALAPPDATA%\Quobin\records.sqlite.
QString defaultRecordsFile(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

// Opens the store a --records TARGET names:
//   empty                                     the default SQLite file (its folder made)
//   a path                                    that SQLite file
//   postgresql://user[:password]@host[:port]/db[?host=/socket/folder]
//                                             a PostgreSQL server, with the default
//                                             SQLite file as the spool for records
//                                             the server has not acknowledged
// A SQLite file, or its folder, that every user may write is refused.
// Throws RecordStoreError when the target cannot be used.
std::unique_ptr<RecordStore> openRecordStore(const QString &target,
                                             const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

} // namespace quobin::records

namespace quobin::records {

// Opens a TARGET for reading only: a SQLite file (the default one when
// target is empty) is read without being changed or made; a server is
// opened as openRecordStore() opens it.
std::unique_ptr<RecordStore> openRecordReader(const QString &target,
                                              const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

} // namespace quobin::records

namespace quobin::records {

class JobStore;

// Opens the approved jobs of a --records TARGET, as openRecordStore() opens
// its records: the default SQLite file (its folder made), a file, or a
// server.
std::unique_ptr<JobStore> openJobStore(const QString &target,
                                       const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

} // namespace quobin::records
