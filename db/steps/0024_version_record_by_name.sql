-- The version record by name: each applied step's file with its checksum,
-- the checksum of the definitions of db/schema last applied, and what the
-- database is made of (filled by db/upgrade at its end), beside
-- kav_metadata.kav_db_steg.
-- The file of each step, by name and checksum: db/upgrade applies the steps
-- a database lacks by name, and refuses a database whose record names a step
-- this release does not have, or one applied from another text.
CREATE TABLE kav_metadata.kav_db_stegfil (
  steg integer PRIMARY KEY REFERENCES kav_metadata.kav_db_steg ON DELETE CASCADE,
  fil text NOT NULL UNIQUE CHECK (fil ~ '^[0-9]{4}_[a-z0-9_]+\.sql$'),
  sha256 text NOT NULL CHECK (sha256 ~ '^[0-9a-f]{64}$')
);
COMMENT ON TABLE kav_metadata.kav_db_stegfil IS
  'The file of each upgrade step applied to this database (db/steps), with its SHA-256';
REVOKE INSERT, UPDATE, DELETE ON kav_metadata.kav_db_stegfil FROM kav_metadata_admin;

-- The checksum of the routines, views and triggers of db/schema last applied
-- (db/definitions), so that db/upgrade applies them again when they changed.
CREATE TABLE kav_metadata.kav_db_definisjonar (
  id boolean PRIMARY KEY DEFAULT true CHECK (id),
  sha256 text NOT NULL,
  utfort timestamptz NOT NULL DEFAULT now()
);
COMMENT ON TABLE kav_metadata.kav_db_definisjonar IS
  'Checksum of the routines, views and triggers of db/schema last applied to this database';
REVOKE INSERT, UPDATE, DELETE ON kav_metadata.kav_db_definisjonar FROM kav_metadata_admin;

-- What the database was made of when db/install or db/upgrade left it, one
-- row an object (db/catalogue.sql): db/check compares the database with it.
CREATE TABLE kav_metadata.kav_db_katalog (
  kind text NOT NULL,
  name text NOT NULL,
  md5 text NOT NULL,
  PRIMARY KEY (kind, name)
);
COMMENT ON TABLE kav_metadata.kav_db_katalog IS
  'The objects, rights and role attributes db/install or db/upgrade left, by md5 of each definition';
REVOKE INSERT, UPDATE, DELETE ON kav_metadata.kav_db_katalog FROM kav_metadata_admin;

-- The steps applied before: their names as this database recorded them, the
-- checksums of the files of those names as this release has them.
INSERT INTO kav_metadata.kav_db_stegfil (steg, fil, sha256)
SELECT s.steg, format('%s_%s.sql', lpad(s.steg::text, 4, '0'), s.namn), f.sha256
  FROM kav_metadata.kav_db_steg s
  JOIN (VALUES
    ('versjon', 'a7240de606fb63c6c6a6063dc26a15e349b393fc42420989e86e897205ef9986'),
    ('brukar_skapar', 'bce0ce58ac5ff08be6ab71d23f177bc5ff7b2f59b8c2e8e837cbd7eb5f01ca80'),
    ('data_holes', '6a66d386e4e0ff9aa037bd74938915b86ec36ed76319b44366168092b7ab34f0'),
    ('writer_grants', '0c8d448d0dad6d80ca8455066447f69979f945d847e3866499c2490749915118'),
    ('media_guards', 'b3df8424ea423709f463ffcaac4b212cf4db2ec8e2351bab3af309ec866f76f5'),
    ('data_rules', 'c8dc0deb271ba1d87b7ea5dd7c5961770b0b42f87928ea29af54681e5dbee571'),
    ('list_move_lock', 'ff1c78d56a858c1b562593281715cdfb8c68a32d1a601041bff41d16a1963804'),
    ('data_rules_held', '392a562b7bf5ce8fd599485e27dcdde581019439b8b0e761b4a7b6412e10cfe9'),
    ('museum_number_form', 'dff990d63592c0fbbd9179842f110bbd60b9d0333777c0ca6a5e239ceb2a8450'),
    ('list_add_new_only', 'f148d86976f8d7da11e18e0141986bcf4909e7082113a92dbc76b7bff629af2d'),
    ('job_pipes_own', '4e2ccc004edbf999c0ab12fa8b7ce061ac7caa692b83492ddf431356c48082f8'),
    ('no_waits_in_lists', '71aeeafa86cc6f7b1933ecba5f5d4f5b7f935d199fb92de4ce7cd596cf9c041c'),
    ('settings_register_owner', '64939d78ae1b48c3561421b55407692b7f041b227e921c16ea223adfc98cefef'),
    ('label_print_no_wait', 'b74f6ae0d7c7b14df04d7a61ab70fbc0de4da78456af3f85070e657910fb357d'),
    ('translation_no_wait', 'f6c5292aec1bc4376375c9c17db85529a6343c5d931605c1469ceeae8db864b4'),
    ('photo_size_film_number_default', '0a0cdec3abfce194d9028e9ff1a4e56499f15dbbfade818ea35f2678a6896e11'),
    ('session_limits', '17fb0b201862db62696c835007ed1efc2193275b2291cd593a615ff1e00281d2'),
    ('media_daily_limit', '6e15fc3d6cd2f51b2ff26fa83fd4e2c87dbbaf7ae3b40ee4022e09ca24416ee4'),
    ('orafce_alerts_and_files_closed', 'b07b1c7e8fa5f9f0d49f11afa82ae674588f893665dba372823b1f3f9c9e15b3'),
    ('no_waits_on_members_and_translations', 'adc15bd38409c402e9f6d7567846035fded658efcb1f7d6c41fd6c3ab6c59994'),
    ('no_table_locks', '4c5814a8b8182be6d6b73300ae2e09b9db58b6d91049ecc22292563df5ec9e5b'),
    ('no_table_locks_for_administrators', '074e2626c29f7fe8371d611b53bf955f4078b424aa467cef54b562ffc5ccba98')
  ) f(namn, sha256) ON f.namn = s.namn
 WHERE s.steg > 1;
