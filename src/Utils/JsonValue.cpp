// JsonValue.cpp
#include "Engine/Utils/JsonValue.h"

#include <nlohmann/json.hpp>

CJsonValue::CJsonValue() : m_pValue(new nlohmann::json())
{
}

CJsonValue::CJsonValue(const CJsonValue &other) : m_pValue(new nlohmann::json(*other.m_pValue))
{
}

CJsonValue &CJsonValue::operator=(const CJsonValue &other)
{
  if (this != &other)
    *m_pValue = *other.m_pValue;
  return *this;
}

CJsonValue::~CJsonValue() = default;
