-- Rows for the PostgreSQL data access tests (loaded into tqlookup by scripts/lib/postgres.sh).
CREATE TABLE customers (cust_no integer PRIMARY KEY, name varchar(60), city varchar(60));
INSERT INTO customers VALUES (4711, 'Müller', 'Genève'), (4712, 'Smith', NULL);
CREATE TABLE typed (id integer, amount numeric(10,2), ratio real, born date, at timestamp,
                    dayonly timestamp, clock time, flag boolean, note text, big bigint);
INSERT INTO typed VALUES (1, 12.5, 12.5, '2024-03-05', '2024-03-05 14:30:15', '2024-03-05',
                          '08:05:09', true, 'é', 9007199254740993);
INSERT INTO typed VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
-- A table of another schema, listed and looked up with its schema.
CREATE SCHEMA sales;
CREATE TABLE sales.orders (order_no integer, cust_no integer, item varchar(20));
INSERT INTO sales.orders VALUES (1, 4711, 'Füller');
