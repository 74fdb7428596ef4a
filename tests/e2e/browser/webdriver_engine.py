"""What the engines driven through Selenium's WebDriver share: the page
opened, read, and shot through the session, which ends with them."""


class WebDriverEngine:
    driver = None

    def open(self, url):
        self.driver.get(url)

    def evaluate(self, expression):
        return self.driver.execute_script("return " + expression + ";")

    def screenshot(self, path):
        self.driver.save_screenshot(path)

    def quit(self):
        self.driver.quit()
