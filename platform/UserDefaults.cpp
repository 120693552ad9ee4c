/*
 * Keeps settings in an INI file through QSettings, with an in-memory map of defaults behind it.
 * The typed getters go through object(), which prefers the stored value to the registered one, and
 * then convert the result. Writers change QSettings and set a flag under the mutex, then emit
 * changed() after letting it go. synchronize() clears that flag once the file is written, and
 * synchronizeIfChanged() reads it to skip needless work.
 */
#include "UserDefaults.h"

#include "common/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace plovik {

namespace {

QString standardSettingsPath() {
    QString folder = qEnvironmentVariable("PLOVIK_CONFIG_DIR");
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                 QStringLiteral("/plovik");
    return folder + QStringLiteral("/plovik.conf");
}

const char* describe(QSettings::Status status) {
    switch (status) {
    case QSettings::AccessError:
        return "it cannot be read or written";
    case QSettings::FormatError:
        return "it is not a settings file";
    case QSettings::NoError:
        break;
    }
    return "no error";
}

} // namespace

UserDefaults& UserDefaults::standard() {
    // Built on the first call, so PLOVIK_CONFIG_DIR is read once; changing it later has no effect
    // here.
    static UserDefaults defaults(standardSettingsPath());
    return defaults;
}

UserDefaults::UserDefaults(const QString& path, QObject* parent)
    : QObject(parent), settings_(std::make_unique<QSettings>(path, QSettings::IniFormat)) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A file that does not exist yet is no error to QSettings, so a first run logs nothing.
    if (settings_->status() != QSettings::NoError)
        PKLogWarn("Settings file {} is ignored: {}; the defaults are used", path,
                  describe(settings_->status()));
}

UserDefaults::~UserDefaults() = default;

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    std::lock_guard lock(mutex_);
    for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it)
        registered_.insert(it.key(), it.value());
}

QVariant UserDefaults::object(const QString& key) const {
    std::lock_guard lock(mutex_);
    QVariant stored = settings_->value(key);
    return stored.isValid() ? stored : registered_.value(key);
}

QString UserDefaults::string(const QString& key) const {
    QVariant value = object(key);
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
        return {};
    return value.toString();
}

qint64 UserDefaults::integer(const QString& key) const {
    bool ok = false;
    // Numbers read from an INI file come back as text: "16" gives 16, but "16 KB" does not parse
    // and gives 0, even when a default is registered.
    qint64 number = object(key).toLongLong(&ok);
    return ok ? number : 0;
}

bool UserDefaults::boolean(const QString& key) const {
    // For text, QVariant takes empty, "0" and "false" as false and anything else as true, so "no"
    // reads as true.
    return object(key).toBool();
}

QByteArray UserDefaults::data(const QString& key) const {
    QVariant value = object(key);
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

QVariantMap UserDefaults::dictionary(const QString& key) const {
    return object(key).toMap();
}

bool UserDefaults::hasStoredValue(const QString& key) const {
    std::lock_guard lock(mutex_);
    return settings_->contains(key);
}

void UserDefaults::setObject(const QString& key, const QVariant& value) {
    if (!value.isValid()) {
        remove(key);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        settings_->setValue(key, value);
        changedSinceSynchronized_ = true;
    }
    // Emitted outside the lock, so that a slot waiting for another thread that reads settings
    // cannot deadlock on mutex_.
    emit changed(key);
}

void UserDefaults::remove(const QString& key) {
    {
        std::lock_guard lock(mutex_);
        if (!settings_->contains(key))
            return;
        settings_->remove(key);
        changedSinceSynchronized_ = true;
    }
    emit changed(key);
}

void UserDefaults::removeAll() {
    QStringList keys;
    {
        std::lock_guard lock(mutex_);
        // Taken before clear(), as the signals below need the names.
        keys = settings_->allKeys();
        settings_->clear();
        changedSinceSynchronized_ = true;
    }
    for (const QString& key : keys)
        emit changed(key);
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    settings_->sync();
    if (settings_->status() == QSettings::AccessError) {
        PKLogError("Could not write the settings file {}", settings_->fileName());
        return false;
    }
    // Reached only past the failure return: after a failed write the flag stays set and
    // synchronizeIfChanged() tries again.
    changedSinceSynchronized_ = false;
    return true;
}

bool UserDefaults::synchronizeIfChanged() {
    std::lock_guard lock(mutex_);
    // synchronize() locks mutex_ a second time on this thread, which is why the mutex must be
    // recursive.
    return !changedSinceSynchronized_ || synchronize();
}

QString UserDefaults::filePath() const {
    std::lock_guard lock(mutex_);
    return settings_->fileName();
}

} // namespace plovik
