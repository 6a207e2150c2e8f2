// rule_store
