#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <mutex>

class QSettings;

namespace plovik {

// The application's settings: stored values over a layer of registered defaults. Stored in an
// INI file in the XDG config folder ($XDG_CONFIG_HOME/plovik/plovik.conf), or in the folder named
// by PLOVIK_CONFIG_DIR. Reads and writes may come from any thread; the change signal is emitted
// on the thread that made the change.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The process-wide settings.
    static UserDefaults& standard();

    // Settings kept in the file at path (tests give a file of their own).
    explicit UserDefaults(const QString& path, QObject* parent = nullptr);
    ~UserDefaults() override;

    // Adds values that answer for keys without a stored value; stores nothing.
    void registerDefaults(const QVariantMap& defaults);

    // The stored value, else the registered one, else an invalid QVariant.
    QVariant object(const QString& key) const;
    QString string(const QString& key) const;         // empty when absent or not text
    qint64 integer(const QString& key) const;         // 0 when absent or not a number
    bool boolean(const QString& key) const;           // false when absent
    QByteArray data(const QString& key) const;        // empty when absent
    QVariantMap dictionary(const QString& key) const; // empty when absent or not a dictionary
    bool hasStoredValue(const QString& key) const;

    void setObject(const QString& key, const QVariant& value); // an invalid value removes the key
    void remove(const QString& key);
    // Removes every stored key; registered defaults answer again.
    void removeAll();
    // Writes pending changes to disk; false (and a logged error) when the file cannot be written.
    bool synchronize();
    // The same, only when a value was set or removed here since the last write: for a program that
    // is ending and needs no other process's changes read.
    bool synchronizeIfChanged();

    QString filePath() const;

signals:
    void changed(const QString& key);

private:
    mutable std::recursive_mutex mutex_;
    std::unique_ptr<QSettings> settings_;
    QVariantMap registered_;
    bool changedSinceSynchronized_ = false;
};

} // namespace plovik
