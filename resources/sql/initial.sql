-- The grid database a first launch starts from (schema version 3).
-- services_key comes last, where upgrading an older file adds it.
PRAGMA user_version = 3;

CREATE TABLE categories (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL
);

-- AUTOINCREMENT: a deleted tile's id is never handed out again, so that a leftover icon file or
-- a stale id held elsewhere never refers to a newer tile.
CREATE TABLE actions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    type TEXT NOT NULL,
    position INTEGER NOT NULL DEFAULT 0,
    category_id INTEGER NOT NULL,
    bundled_icon TEXT,
    using_default_icon INTEGER NOT NULL DEFAULT 1,
    services_key TEXT
);

-- variable_value has no declared type so that numbers stay numbers.
CREATE TABLE action_variables (
    id INTEGER PRIMARY KEY,
    action_id INTEGER NOT NULL,
    variable_name TEXT NOT NULL,
    variable_value,
    variable_value_blob BLOB
);
CREATE INDEX action_variables_by_action ON action_variables (action_id);

INSERT INTO categories (id, name) VALUES (1, 'Folders & Applications');
INSERT INTO categories (id, name) VALUES (2, 'Actions');
