#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <utility>

// The window's registry of shared objects, one for each type (the models of the window, the
// controllers of a page, views that a lower layer reaches through an interface it declares).
// One per window, in its WindowContext.
class ObjectRegistry {
public:
    class NotFound : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Registers the object as the one of type T, replacing an earlier one.
    template <class T>
    void put(std::shared_ptr<T> object)
    {
        _objects[std::type_index(typeid(T))] = std::move(object);
    }

    // Registers an object that someone else owns (a page's controller); the page removes it.
    template <class T>
    void putUnowned(T *object)
    {
        put<T>(std::shared_ptr<T>(object, [](T *) {}));
    }

    template <class T>
    bool isRegistered() const
    {
        return _objects.count(std::type_index(typeid(T))) > 0;
    }

    // The registered object; throws NotFound when there is none.
    template <class T>
    std::shared_ptr<T> find() const
    {
        const auto it = _objects.find(std::type_index(typeid(T)));
        if (it == _objects.end())
            throw NotFound(std::string("no object registered of the type ") + typeid(T).name());
        return std::static_pointer_cast<T>(it->second);
    }

    // The registered object or null.
    template <class T>
    std::shared_ptr<T> tryFind() const
    {
        const auto it = _objects.find(std::type_index(typeid(T)));
        return it == _objects.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

    // Unregisters the object of type T; nothing when there is none.
    template <class T>
    void remove()
    {
        _objects.erase(std::type_index(typeid(T)));
    }

private:
    std::map<std::type_index, std::shared_ptr<void>> _objects;
};
