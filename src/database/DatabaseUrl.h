#pragma once

#include <QString>
#include <QStringList>

// Where a lab's PostgreSQL server is: postgresql://user[:password]@host[:port]/database,
// optionally followed by ?sslmode=...&connect_timeout=...&application_name=...
// (the scheme postgres:// is taken as well). A password left out comes from
// PGPASSWORD or ~/.pgpass, as for every libpq client.
struct DatabaseUrl
{
    QString user;
    QString password;
    QString host; // empty: the local server's default socket
    int port = 5432;
    QString database;
    QStringList options; // "key=value" for the driver's connection options

    [[nodiscard]] bool isEmpty() const { return database.isEmpty(); }

    // Nothing on failure, with the reason in `error`.
    static DatabaseUrl parse(const QString &text, QString *error);
    // The URL as it may be shown in a log or a message: the password is left out.
    [[nodiscard]] QString displayText() const;

    // `[database] url` of a configuration file, empty when the file sets none.
    static QString fromConfigFile(const QString &iniPath);
};
