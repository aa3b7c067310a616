#pragma once

#include <QString>
#include <map>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <utility>

// The window's registry of shared objects, found by their type and a text tag (models of a
// session, controllers of a page, per-session states). One per window, in its WindowContext.
class ObjectRegistry {
public:
    class NotFound : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Registers the object under (T, tag), replacing an earlier one.
    template <class T>
    void put(std::shared_ptr<T> object, const QString &tag = {})
    {
        _objects[{std::type_index(typeid(T)), tag}] = std::move(object);
    }

    // Registers an object that someone else owns (a page's controller); the page removes it.
    template <class T>
    void putUnowned(T *object, const QString &tag = {})
    {
        put<T>(std::shared_ptr<T>(object, [](T *) {}), tag);
    }

    template <class T>
    bool isRegistered(const QString &tag = {}) const
    {
        return _objects.count({std::type_index(typeid(T)), tag}) > 0;
    }

    // The registered object; throws NotFound when there is none.
    template <class T>
    std::shared_ptr<T> find(const QString &tag = {}) const
    {
        const auto it = _objects.find({std::type_index(typeid(T)), tag});
        if (it == _objects.end())
            throw NotFound(("no object registered under the tag '" + tag + "'").toStdString());
        return std::static_pointer_cast<T>(it->second);
    }

    // The registered object or null.
    template <class T>
    std::shared_ptr<T> tryFind(const QString &tag = {}) const
    {
        const auto it = _objects.find({std::type_index(typeid(T)), tag});
        return it == _objects.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

    // Unregisters (T, tag); nothing when it is not registered.
    template <class T>
    void remove(const QString &tag = {})
    {
        _objects.erase({std::type_index(typeid(T)), tag});
    }

private:
    std::map<std::pair<std::type_index, QString>, std::shared_ptr<void>> _objects;
};
