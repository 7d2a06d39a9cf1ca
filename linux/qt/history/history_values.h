// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QSqlQuery>
#include <QVariant>

namespace stashpad::qt {

// Bytes bound without a copy; never a null QByteArray, which binds as NULL.
inline QVariant blob(std::string_view bytes) {
    static const char empty[1] = {0};
    return QByteArray::fromRawData(bytes.empty() ? empty : bytes.data(),
                                   static_cast<qsizetype>(bytes.size()));
}

inline QVariant nullBlob() {
    return QVariant(QMetaType::fromType<QByteArray>());
}

inline QVariant integer(std::int64_t value) {
    return QVariant(static_cast<qint64>(value));
}

inline std::string bytesOf(const QVariant& value) {
    const QByteArray bytes = value.toByteArray();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Binds `values` in order and runs the prepared `query`.
inline bool run(QSqlQuery& query, std::initializer_list<QVariant> values) {
    int i = 0;
    for (const QVariant& value : values) {
        query.bindValue(i++, value);
    }
    return query.exec();
}

}  // namespace stashpad::qt
