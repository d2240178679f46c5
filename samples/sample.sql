SELECT id, name, city, since, balance, notes FROM customers WHERE city = 'Lyon' AND balance > 10000
