#pragma once
// Factories of the standard lists (the caller owns what it gets) and the
// system's millisecond tick count.
#include <QList>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

// A list that owns its objects and frees them with itself.
template <class T>
using TOvObjectList = std::vector<std::unique_ptr<T>>;

std::unique_ptr<QStringList> OvCreateTStringList();

// A list of pointers it does not own.
template <class T = void>
std::unique_ptr<QList<T*>> OvCreateTList() {
  return std::make_unique<QList<T*>>();
}

template <class T>
std::unique_ptr<TOvObjectList<T>> OvCreateTObjectList() {
  return std::make_unique<TOvObjectList<T>>();
}

// A list of interface references; Ptr is the counting smart pointer of the
// interface, so every entry holds one reference until it leaves the list.
template <class Ptr>
std::unique_ptr<QList<Ptr>> OvCreateTInterfaceList() {
  return std::make_unique<QList<Ptr>>();
}

// Milliseconds since the system started; wraps around after 49.7 days.
uint32_t OvTickCount();
