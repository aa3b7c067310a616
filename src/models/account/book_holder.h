#pragma once

#include <QString>

class BaseAb;

// What a book asks of the address-book model that holds it and stands above it: which book is
// shown, and the cache and the tab that follow the books. The model implements it.
class BookHolder {
public:
    virtual ~BookHolder() = default;

    // The name of the book shown (empty when none is).
    virtual QString currentBookName() const = 0;
    // The book shown (the placeholder when none is).
    virtual BaseAb &currentBook() const = 0;
    // The books are written to the core's cache anew.
    virtual void saveBooksCache() = 0;
    // The peers of the book shown are loaded into the tab again.
    virtual void refreshBookTab() = 0;
};
